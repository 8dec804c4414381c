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
// file: the global project does not change, except that a save under its own
// file notes the form the file now has and the records now read from their
// files. The text route writes the project file and the camera-features and
// paint-features files it names, their names (as the project file holds
// them) resolved against the folder of file, so a Save As elsewhere carries
// them there and leaves the original's files untouched; every other name
// keeps pointing at the same file. Raises vek::FileError when a file cannot
// be written or a name is no regular file, naming that file; every file of
// the save is written beside its target before any is replaced, so a failed
// save leaves every file as it was.
//
// Text route, what is kept as it was:
// - a feature file that could not be read when the project was loaded is
//   not written while its record holds what the load left in it: saved in
//   place it is left as it is; saved elsewhere it is copied there byte for
//   byte, and a missing one stays missing. The user is told which files were
//   left, copied or are missing (vek::message). Once written into the
//   project's own file, the record is the file's.
// - a feature file that a Save As would put where a file is already is
//   replaced only when the user agrees (vek::message, a question); where the
//   project's own is missing, the save is refused. Either refusal raises
//   vek::FileError naming the file, with nothing written.
// - a project of form 2.0 or 2.5 is written in its form when that form
//   holds every name the project holds; otherwise in the current form 2.51.
// - a file named for several parts (a feature file that is the project
//   file, two cameras in one file) is written by one writer, and only when
//   each part reads back from it as it would from a file of its own;
//   otherwise vek::FileError names the file and nothing is written.
// - two parts that name different files and that a Save As would save in
//   one file share it only when the user agrees (vek::message, a question
//   naming both); where one of them could not be read, it cannot be carried
//   there and the save is refused. A part is never saved into the file
//   another part names now and leaves for a new one. Each refusal raises
//   vek::FileError naming the files, with nothing written.
//
// XML route: the file holds the records' values, not their files; records
// that still hold the defaults that stood in for unreadable feature files
// are saved only when the user agrees, the question naming the files;
// otherwise vek::FileError, with nothing written.
void write_vux_data(const std::string& file);

// Saves the global project as file, as write_vux_data does, and makes it the
// project of that file: its names relative to file, its folder the project
// directory, its form the form the file now has. A text file takes the
// camera and paint files along (see write_vux_data); an XML file names the
// same feature files as before. When the save fails (vek::FileError) the
// project stays as it was.
void save_vux_project_as(const std::string& file);

// The names of str for saving the project as file, all full, with file as
// its file: the camera and paint feature files go along (their names as the
// project file holds them, taken against the folder of file); every other
// name keeps pointing at the same file.
vek::vuxStr saved_names(const vek::vuxStr& str, const std::string& file);
