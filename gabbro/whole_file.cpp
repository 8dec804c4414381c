#include "whole_file.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include <sys/mman.h>
#include <unistd.h>

namespace vek {

void prefer_huge_pages(const void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    constexpr std::size_t huge_page = std::size_t(2) << 20;
    if (bytes < 2 * huge_page) return;
    static const std::size_t page = [] {
        const long size = ::sysconf(_SC_PAGESIZE);
        return size > 0 ? static_cast<std::size_t>(size) : std::size_t(4096);
    }();
    // Only whole pages inside the block: the pages at its ends may hold other
    // blocks.
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) / page * page;
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

bool is_regular_file(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

read_result read_whole_file(const std::string& path, std::string& bytes) {
    bytes.clear();
    if (!is_regular_file(path)) return read_result::cannot_open;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!in) return read_result::cannot_open;
    // Read straight into a string of the file's size: growing it piece by
    // piece would copy a large file several times over.
    std::error_code ec;
    const auto expected = std::filesystem::file_size(path, ec);
    std::size_t n = 0;
    if (!ec && expected > 0) {
        bytes.reserve(static_cast<std::size_t>(expected));
        prefer_huge_pages(bytes.data(), bytes.capacity());
        bytes.resize(static_cast<std::size_t>(expected));
        n = std::fread(&bytes[0], 1, bytes.size(), in.get());
        bytes.resize(n);
    }
    // What the file holds beyond the size it had (it may have grown since).
    char buffer[65536];
    while ((n = std::fread(buffer, 1, sizeof buffer, in.get())) > 0) bytes.append(buffer, n);
    if (std::ferror(in.get())) {
        bytes.clear();
        return read_result::read_failed;
    }
    return read_result::ok;
}

read_result read_text_file(const std::string& path, std::string& text, text_encoding& encoding) {
    encoding = text_encoding::plain;
    const read_result result = read_whole_file(path, text);
    if (result != read_result::ok) return result;
    encoding = encoding_of(text);
    text.erase(0, byte_order_mark_size(encoding));
    return result;
}

}  // namespace vek
