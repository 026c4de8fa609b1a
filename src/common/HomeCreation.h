#pragma once

#include <QString>
#include <QStringList>

#include "common/Home.h"

namespace feedwell {

// Whether a folder is a Feedwell home the program can start on.
enum class HomeState {
  Ready,    // Templates/msgrecord.html is there
  Absent,   // the folder is missing, or holds none of Templates/, Data/, the settings or table file
  Damaged,  // a home whose record template is missing: left to the user, never repaired unasked
};
HomeState StateOf(const Home& home);

// What `feedwell init` does: creates Templates/ with the example templates, Data/, Data/contacts/
// and Data/Exclude/ in `home`, keeping folders that exist. Answers the template file names copied.
// Raises Error, before anything is created, when the example templates cannot be found or a
// template already exists (nothing is ever overwritten); and when a folder cannot be created or a
// template cannot be copied, after removing the templates this call copied, so that it can be
// run again once the cause is gone.
QStringList CreateHome(const Home& home);

}  // namespace feedwell
