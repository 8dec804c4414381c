/* The binary interface between the data-services layer and its 2-D image-file
 * plug-ins (loadable modules named "*.2dio").
 *
 * The interface is plain C so that a module built with another compiler or
 * standard library still loads. A module exports exactly two functions:
 *
 *   int32_t lumeter_2dio_abi_version(void);   returns LUMETER_2DIO_ABI_VERSION
 *   const lumeter_2dio_module* lumeter_2dio_describe(void);
 *
 * The host calls the version function first and uses the module only when the
 * version is one it knows; the table returned by the second lives as long as
 * the module is loaded. Nothing crosses the boundary that one side allocates
 * and the other frees: pixel memory is handed out by the host (allocate) and
 * text by the module stays owned by the module.
 *
 * Images are grey: one sample per pixel, rows in file order from the first
 * (top) row, each row from its first (left) pixel; element (c, r) lies at
 * c + r * width. Whatever the sample format of the file, the values cross as
 * float, which holds every 8- and 16-bit value exactly.
 */
#ifndef LUMETER_2DIO_H
#define LUMETER_2DIO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LUMETER_2DIO_ABI_VERSION 1

/* The largest image the host takes: 2^28 pixels (1 GiB of floats). */
#define LUMETER_2DIO_MAX_PIXELS ((int64_t)1 << 28)

#define LUMETER_2DIO_VERSION_SYMBOL "lumeter_2dio_abi_version"
#define LUMETER_2DIO_DESCRIBE_SYMBOL "lumeter_2dio_describe"

/* Sample formats of a file. */
enum {
    LUMETER_2DIO_U8 = 0,  /* 8-bit unsigned integer */
    LUMETER_2DIO_U16 = 1, /* 16-bit unsigned integer */
    LUMETER_2DIO_F32 = 2  /* 32-bit IEEE float */
};

/* What a module does with a format. */
enum { LUMETER_2DIO_READ = 1, LUMETER_2DIO_WRITE = 2 };

/* Log levels a module reports with (the host's: 1 failure ... 5 debug). */
enum { LUMETER_2DIO_LOG_FAILURE = 1, LUMETER_2DIO_LOG_WARNING = 2, LUMETER_2DIO_LOG_INFO = 4 };

typedef struct lumeter_2dio_format {
    const char* description; /* shown in file dialogs, e.g. "TIFF" */
    const char* extension;   /* without the dot, lower case, e.g. "tif" */
    int32_t flags;           /* LUMETER_2DIO_READ and/or LUMETER_2DIO_WRITE */
} lumeter_2dio_format;

/* Services of the host, passed to every read and write. */
typedef struct lumeter_2dio_host {
    void* context; /* passed back to every function below */
    /* Pixel memory for the image being read: width * height floats, or null
     * when the host refuses the size (the module then fails the read). Call at
     * most once per read. */
    float* (*allocate)(void* context, int32_t width, int32_t height, int32_t format);
    /* One log record with the given level; text is copied. */
    void (*report)(void* context, int32_t level, const char* text);
} lumeter_2dio_host;

typedef struct lumeter_2dio_module {
    int32_t abi_version;                /* LUMETER_2DIO_ABI_VERSION */
    const char* name;                   /* short name for log records */
    int32_t format_count;               /* entries in formats */
    const lumeter_2dio_format* formats; /* in the order they are offered */
    /* Reads path (of a format with the given extension) through host->allocate.
     * Returns 1 on success; 0 after reporting why it failed. Must be safe to
     * call from several threads at once. */
    int32_t (*read)(const char* path, const char* extension, const lumeter_2dio_host* host);
    /* Writes width * height values to path as a file of the given extension.
     * format is the sample format asked for; a file type that cannot hold it
     * writes the nearest it can. Integer formats round to nearest and clamp to
     * their range, not-a-number becomes 0. Returns 1 on success; 0 after
     * reporting why it failed (the host then removes path). */
    int32_t (*write)(const char* path, const char* extension, const float* values, int32_t width, int32_t height,
                     int32_t format, const lumeter_2dio_host* host);
} lumeter_2dio_module;

typedef int32_t (*lumeter_2dio_version_fn)(void);
typedef const lumeter_2dio_module* (*lumeter_2dio_describe_fn)(void);

#if defined(__GNUC__)
#define LUMETER_2DIO_EXPORT __attribute__((visibility("default")))
#else
#define LUMETER_2DIO_EXPORT
#endif

#ifdef __cplusplus
}
#endif

#endif /* LUMETER_2DIO_H */
