// Finding a dialog's controls by their object names in the headless tests.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QWidget>

namespace lumeter_test {

// The child of that type and name; a test failure (and null) when there is none.
template <class W>
W* named_child(QWidget& parent, const char* name) {
    W* w = parent.findChild<W*>(QString::fromUtf8(name));
    if (!w) ADD_FAILURE() << "no widget " << name;
    return w;
}

}  // namespace lumeter_test
