// Loading a calibration's images on the worker thread.
#include "load_images.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

#include "image_files.h"
#include "images_list.h"
#include "vek_errors.h"
#include "vek_path.h"

std::string resolve_calibration_file(const std::string& directory, const std::string& name) {
    const std::string file = to_backslashes(name);
    if (!file.empty() && file[0] == '/') return file;
    return directory + file;
}

int find_point_without_image(const vek::vek_calibration& calibration, bool& sensitive) {
    for (std::size_t i = 0; i < calibration.entries.size(); ++i) {
        const vek::vek_cal_entry& e = calibration.entries[i];
        if (e.Isens.empty() || (!calibration.single && e.Iref.empty())) {
            sensitive = e.Isens.empty();
            return static_cast<int>(i);
        }
    }
    return -1;
}

load_images_operation::load_images_operation(const std::string* directory_, const std::string* dark_refe_file_,
                                             const std::string* dark_sens_file_,
                                             const vek::vek_calibration* calibration_)
    : directory(directory_),
      dark_refe_file(dark_refe_file_),
      dark_sens_file(dark_sens_file_),
      calibration(calibration_) {}

load_images_operation::~load_images_operation() = default;

bool load_images_operation::aborted(message_channel& channel) {
    if (!channel.worker || !channel.worker->abort_event().wait(0)) return false;
    set_failed();
    return true;
}

namespace {

// The processors this process may run on (fewer than the machine has when
// it is confined to some): more readers than that only take turns.
unsigned processors_at_hand() {
#ifdef __linux__
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) return unsigned(CPU_COUNT(&set));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

// One image the operation reads, and what became of it.
struct image_job {
    image_job(std::string file_, const char* name_, float divisor_, const char* failure_format_)
        : file(std::move(file_)), name(name_), divisor(divisor_), failure_format(failure_format_) {}

    std::string file;            // the name as the table or the paint features give it
    const char* name;            // the name in the list; empty: named after the file
    float divisor;               // the point's factor (1: none)
    const char* failure_format;  // progress text of a file that cannot be read
    enum { waiting, read, unreadable, file_error, other_error } outcome = waiting;
    std::unique_ptr<vek::image> image;
    vek::valueRange range{0, 0};  // the image's value range, found by the reader
    std::exception_ptr error;
};

// Reads the jobs' files on up to `readers` threads at once, the caller's
// included: the files are taken in list order, and the caller, waiting for
// a file that is still being read, reads the next one nobody has taken
// meanwhile, so that it is a reader like the others. stop() makes the
// threads take no further file; the destructor waits for those being read.
class image_reader_pool {
public:
    image_reader_pool(std::vector<image_job>& jobs, const std::string& directory, unsigned readers)
        : jobs_(jobs), directory_(directory) {
        const std::size_t extra = std::min<std::size_t>(readers > 0 ? readers - 1 : 0, jobs.size());
        try {
            for (std::size_t i = 0; i < extra; ++i) threads_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // Fewer threads: the caller reads what they leave.
        }
    }
    ~image_reader_pool() {
        stop();
        for (std::thread& t : threads_) t.join();
    }
    image_reader_pool(const image_reader_pool&) = delete;
    image_reader_pool& operator=(const image_reader_pool&) = delete;

    void stop() { stopped_ = true; }

    // Returns once job i's file has been read (by a thread or by the caller).
    void wait_for(std::size_t i) {
        while (!is_done(i)) {
            // Take the first file nobody has taken (job i itself when its
            // turn has not come); none left: wait for the readers.
            std::size_t next = next_.load();
            while (next < jobs_.size() && !next_.compare_exchange_weak(next, next + 1)) {
            }
            if (next >= jobs_.size()) break;
            read(jobs_[next]);
        }
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return jobs_[i].outcome != image_job::waiting; });
    }

private:
    bool is_done(std::size_t i) {
        std::lock_guard<std::mutex> lock(mutex_);
        return jobs_[i].outcome != image_job::waiting;
    }

    void work() {
        while (!stopped_) {
            const std::size_t i = next_.fetch_add(1);
            if (i >= jobs_.size()) return;
            read(jobs_[i]);
        }
    }

    void read(image_job& job) {
        std::unique_ptr<vek::image> img;
        vek::valueRange range{0, 0};
        auto outcome = image_job::read;
        std::exception_ptr error;
        try {
            // The range found in the reading pass spares the list a pass over
            // the image on the one thread that takes the images in order.
            img = read_image_file(resolve_calibration_file(directory_, job.file), job.name, vek::vekRect(), job.divisor,
                                  &range);
            if (!img) outcome = image_job::unreadable;
        } catch (const vek::FileError&) {
            outcome = image_job::file_error;
        } catch (...) {
            outcome = image_job::other_error;
            error = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job.image = std::move(img);
            job.range = range;
            job.error = error;
            job.outcome = outcome;
        }
        done_.notify_all();
    }

    std::vector<image_job>& jobs_;
    const std::string& directory_;
    std::atomic<std::size_t> next_{0};  // the first job nobody has taken
    std::atomic<bool> stopped_{false};
    std::mutex mutex_;  // guards the jobs' outcomes
    std::condition_variable done_;
    std::vector<std::thread> threads_;
};

}  // namespace

void load_images_operation::run(message_channel& channel) {
    failed_file.clear();
    bool sensitive = true;
    const int missing = find_point_without_image(*calibration, sensitive);
    if (missing >= 0) {
        format_message(
            channel, sensitive ? "<b>point %d names no sensitive image<b>" : "<b>point %d names no reference image<b>",
            missing + 1);
        set_failed();
        return;
    }

    vek::get_images().clear();
    // The images in list order, and the steps of the run: an image (its
    // index in jobs) followed by an abort check, or (-1) the abort check of
    // a dark image's place that names no file.
    std::vector<image_job> jobs;
    std::vector<int> steps;
    const struct {
        const std::string* file;
        const char* name;
    } darks[] = {{dark_refe_file, dark_refe_name}, {dark_sens_file, dark_sens_name}};
    for (const auto& dark : darks) {
        if (dark.file->empty()) {
            steps.push_back(-1);
            continue;
        }
        steps.push_back(static_cast<int>(jobs.size()));
        jobs.emplace_back(*dark.file, dark.name, 1.0f, "failed loading file:%s");
    }
    const char* const failure = "<b>failed loading file:%s<b>";
    for (const vek::vek_cal_entry& e : calibration->entries) {
        steps.push_back(static_cast<int>(jobs.size()));
        jobs.emplace_back(e.Isens, "", static_cast<float>(e.Lsens), failure);
        if (calibration->single) continue;
        steps.push_back(static_cast<int>(jobs.size()));
        jobs.emplace_back(e.Iref, "", static_cast<float>(e.Lref), failure);
    }

    unsigned readers = threads;
    if (readers == 0) readers = processors_at_hand();
    image_reader_pool pool(jobs, *directory, readers);
    for (const int step : steps) {
        if (step >= 0) {
            image_job& job = jobs[static_cast<std::size_t>(step)];
            format_message(channel, "loading file:%s", job.file.c_str());
            pool.wait_for(static_cast<std::size_t>(step));
            switch (job.outcome) {
                case image_job::read:
                    put_image(vek::get_images(), std::move(job.image), job.name, true, &job.range);
                    break;
                case image_job::file_error:
                    failed_file = resolve_calibration_file(*directory, job.file);
                    format_message(channel, "failed loading file:%s", job.file.c_str());
                    set_failed();
                    return;
                case image_job::unreadable:
                    failed_file = resolve_calibration_file(*directory, job.file);
                    format_message(channel, job.failure_format, job.file.c_str());
                    set_failed();
                    return;
                default:
                    pool.stop();
                    std::rethrow_exception(job.error);
            }
        }
        if (aborted(channel)) return;
    }
    set_done();
}

vek::image* find_calibration_image(const vek::imagesList& images, const vek::vek_calibration& calibration, int n,
                                   bool sensitive) {
    // A single-channel table has no reference images: counting on would
    // give the next point's sensitive image.
    if (n < 0 || (calibration.single && !sensitive)) return nullptr;
    const long k = calibration.single ? 1 : 2;
    const long wanted = n * k + (sensitive ? 0 : 1);
    long counter = -1;
    for (int i = 0; i < images.size(); ++i) {
        vek::image* img = images.get(i);
        const std::string name = img->get_field()->get_name();
        if (name == dark_refe_name || name == dark_sens_name) continue;
        if (++counter == wanted) return img;
    }
    return nullptr;
}
