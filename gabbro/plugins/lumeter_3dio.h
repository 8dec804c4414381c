/* The binary interface between the data-services layer and its mesh and field
 * file plug-ins (loadable modules named "*.3dio").
 *
 * Plain C, like the image-file interface (lumeter_2dio.h). A module exports:
 *
 *   int32_t lumeter_3dio_abi_version(void);   returns LUMETER_3DIO_ABI_VERSION
 *   const lumeter_3dio_module* lumeter_3dio_describe(void);
 *
 * Nothing crosses the boundary that one side allocates and the other frees:
 * a reading module hands over what it reads through the host's functions,
 * which copy it; a writing module is given read-only arrays of the host's.
 *
 * A mesh is a list of zones. A zone is either a structured grid of ni x nj
 * nodes (node (i, j) at i + j * ni) or a set of nodes with elements of 3 or 4
 * corners (corners are zero-based node indices of the zone). Every node has
 * three coordinates and one value per value column; the value columns are
 * the same for every zone of a file.
 */
#ifndef LUMETER_3DIO_H
#define LUMETER_3DIO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LUMETER_3DIO_ABI_VERSION 1

/* Limits of what the host takes from one file: nodes and elements summed
 * over all zones, value columns, zones. */
#define LUMETER_3DIO_MAX_NODES ((int64_t)1 << 26)
#define LUMETER_3DIO_MAX_ELEMENTS ((int64_t)1 << 26)
#define LUMETER_3DIO_MAX_COLUMNS 256
#define LUMETER_3DIO_MAX_ZONES 65536
/* ... and node values (coordinates included) summed over all zones. */
#define LUMETER_3DIO_MAX_VALUES ((int64_t)1 << 28)

#define LUMETER_3DIO_VERSION_SYMBOL "lumeter_3dio_abi_version"
#define LUMETER_3DIO_DESCRIBE_SYMBOL "lumeter_3dio_describe"

/* Log levels a module reports with (the host's: 1 failure ... 5 debug). */
enum { LUMETER_3DIO_LOG_FAILURE = 1, LUMETER_3DIO_LOG_WARNING = 2, LUMETER_3DIO_LOG_INFO = 4 };

/* One format of a module. Flags are 0 (no) or 1 (yes). */
typedef struct lumeter_3dio_format {
    uint8_t grids;       /* holds zones that are structured grids */
    uint8_t elements;    /* holds zones made of elements */
    uint8_t values;      /* holds field values besides the geometry */
    uint8_t write;       /* the module writes it */
    uint8_t read;        /* the module reads it */
    const char* extension;   /* without the dot, lower case */
    const char* description; /* shown in file dialogs */
} lumeter_3dio_format;

/* Services of the host, passed to every read and write. Each function that
 * returns int32_t returns 1 when it took what it was given and 0 when it
 * refused (the module then fails the read). */
typedef struct lumeter_3dio_host {
    void* context; /* passed back to every function below */
    /* The value columns' names; called once, before the first zone. */
    int32_t (*columns)(void* context, int32_t count, const char* const* names);
    /* Starts a zone: a grid when ni > 0 (node_count = ni * nj, no elements),
     * otherwise node_count nodes with element_count elements of `corners`
     * corners (3 or 4). The previous zone must be complete. */
    int32_t (*zone)(void* context, const char* name, int32_t node_count, int32_t ni, int32_t nj,
                    int32_t element_count, int32_t corners);
    /* count nodes of the current zone, following those handed over before:
     * each a row of x, y, z and one value per column. */
    int32_t (*nodes)(void* context, const double* rows, int32_t count);
    /* count elements of the current zone: count * corners node indices. */
    int32_t (*elements)(void* context, const int32_t* corners, int32_t count);
    /* One log record with the given level; text is copied. */
    void (*report)(void* context, int32_t level, const char* text);
} lumeter_3dio_host;

/* One zone to write. */
typedef struct lumeter_3dio_zone {
    const char* name;
    int32_t node_count;
    int32_t ni, nj;          /* grid dimensions; ni 0 for an element zone */
    int32_t element_count;
    int32_t corners;
    const double* rows;          /* node_count rows of x, y, z, values */
    const int32_t* connectivity; /* element_count * corners node indices */
} lumeter_3dio_zone;

typedef struct lumeter_3dio_module {
    int32_t abi_version;                /* LUMETER_3DIO_ABI_VERSION */
    const char* name;                   /* short name for log records */
    int32_t format_count;
    const lumeter_3dio_format* formats; /* in the order they are offered */
    /* Reads path: host->columns once, then for each zone host->zone, its
     * nodes and its elements. Returns 1 on success, 0 after reporting why it
     * failed. Must be safe to call from several threads at once. */
    int32_t (*read)(const char* path, const char* extension, const lumeter_3dio_host* host);
    /* Writes the zones with the value columns (a format without values
     * writes the geometry only). Returns 1 on success, 0 after reporting why
     * (the host then removes path). */
    int32_t (*write)(const char* path, const char* extension, int32_t column_count, const char* const* column_names,
                     int32_t zone_count, const lumeter_3dio_zone* zones, const lumeter_3dio_host* host);
} lumeter_3dio_module;

typedef int32_t (*lumeter_3dio_version_fn)(void);
typedef const lumeter_3dio_module* (*lumeter_3dio_describe_fn)(void);

#if defined(__GNUC__)
#define LUMETER_3DIO_EXPORT __attribute__((visibility("default")))
#else
#define LUMETER_3DIO_EXPORT
#endif

#ifdef __cplusplus
}
#endif

#endif /* LUMETER_3DIO_H */
