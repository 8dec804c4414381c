// The project functions that need no dialog: tests of the global project's
// state for enabling a host's commands, the last project directory kept
// between runs (registry "vux" / "dir"), saving the project with or without
// its images and field, and closing the project's data.
//
// Nothing is caught here: what the project-file, image and field writers
// throw passes to the host.
#pragma once

#include <functional>
#include <string>

#include "field.h"
#include "image.h"

// dir := the stored directory (the current dir as default), entered; empty
// when it cannot be entered.
void set_vux_dir();
// dir := the folder of the project file; stored and entered.
void write_vux_dir();

// Runs a save of the project file; a failure is shown ("Can't save project
// <file>: <why>", the writer's why naming the file it could not write) and
// gives false. Otherwise what step gives.
bool report_save(const std::string& file, const std::function<bool()>& step);

// Writes the project file, then write_vux_dir; the argument has no effect.
// A failure is shown ("Can't save project <file>: <why>") and gives false:
// no exception leaves the saves.
bool api_save_vux_project(int);
// With the wait cursor: the images and their markers, the field (both asking
// for missing names), the project file and its directory. False when an
// image, its markers or a field with values was not written (failed or
// cancelled); the project file then names none of the files that were not
// written, beyond the names the user gave.
bool api_save_vux_data(vek::imagesList& images, vek::field_data<double>& field);
// With images loaded, asks "All data will be removed.\n\nWould you continue?";
// on yes closes the project and empties the images and the field. Then (not
// after a no) the project is available again.
void api_close_vux_data(vek::imagesList& images, vek::field_data<double>& field);

// Whether commands that change the project may be offered (true at load).
void make_available_vux_project(bool available);

bool vux_project_is_available();
bool vux_project_is_not_active();
bool vux_project_is_opened();
bool vux_project_is_available_and_opened();
bool vux_project_has_image(const vek::imagesList& images);
bool vux_project_has_mesh(const vek::field_data<double>& field);
bool vux_project_has_field(const vek::field_data<double>& field);
bool vux_project_has_image_and_mesh(const vek::imagesList& images, const vek::field_data<double>& field);
bool vux_project_has_active_image_and_mesh(const vek::imagesList& images, const vek::field_data<double>& field);
