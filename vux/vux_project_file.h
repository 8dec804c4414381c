// Loading and saving the global project, as a text project file with its
// camera-features and paint-features files beside it, or as one XML file
// holding the data-set node "project/". The route is XML when the file's
// extension is exactly "xml" (case counts); any other name is a text file.
//
// After a load the global project and the node "project/" hold the same
// values; nothing of the previous project survives in either. The names of
// a project are relative to its file (after a text load) or full (as the
// dialogs store them); a save writes them relative to the file saved, so a
// project saved into another folder still names the same images, meshes and
// results, and takes its camera and paint files along. Keys that a project
// file lacks read as their defaults.
#pragma once

#include <string>

#include "vuxData.h"

// Loads a project. On success the project replaces the previous one and the
// result is true. On failure (a file that is not found or not a regular
// file, an unknown version, an empty or damaged file, malformed XML) the
// user is told through vek::message, the previous project stays as it was
// in memory and in the data set, and the result is false. Feature files of
// the project that cannot be read are reported the same way; the project is
// loaded with default features in their place, and the project notes them
// as unread (vek::vuxData::unread). The flag has no effect.
bool read_vux_data(const std::string& file, bool flag = false);

// Saves the global project under file, which need not be the project's own
// file: the global project does not change. The text route writes the
// project file, then the camera-features and paint-features files it names,
// their names (as the project file holds them) resolved against the folder
// of file, so a Save As elsewhere leaves the original's files untouched;
// every other name keeps pointing at the same file. Raises vek::FileError when a
// file cannot be written or a name is no regular file; nothing is written
// when a check before writing fails.
//
// Text route, what is kept as it was:
// - a feature file that could not be read when the project was loaded is
//   not written while its record holds what the load left in it; the user
//   is told which files were left (vek::message). Once written into the
//   project's own file, the record is the file's.
// - a project of form 2.0 or 2.5 is written in its form when that form
//   holds every name the project holds; otherwise in the current form 2.51.
// - a file named for several parts (a feature file that is the project
//   file, two cameras in one file) is written by one writer, and only when
//   each part reads back from it as it would from a file of its own;
//   otherwise vek::FileError names the file and nothing is written.
void write_vux_data(const std::string& file);

// The names of str for saving the project as file, all full, with file as
// its file: the camera and paint feature files go along (their names as the
// project file holds them, taken against the folder of file); every other
// name keeps pointing at the same file.
vek::vuxStr saved_names(const vek::vuxStr& str, const std::string& file);
