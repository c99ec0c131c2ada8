#pragma once
// Copying an application bundle into an applications folder, for the program's own install and
// for companion programs. The bundle always goes INTO the folder (folder/<bundle's name>); a
// folder that is missing is created first (mode 0755, with its missing parents), so that a copy
// never lands on the folder's own name. A copy that fails leaves nothing it made: the folders it
// created go, or the bundle when there was none before.

#include "kitbase/gen/lprocessinterface.h"

// The copy with the user's own rights; true when the bundle is in place.
bool LInstallCopyBundleInto(const char* source, const char* folder);

// The same with administrator rights, behind one authorisation prompt (prompt: its text, may be
// null). LPROCESS_COMPLETE when the bundle is in place; LPROCESS_STOPPED when the user dismissed
// the prompt; LPROCESS_FAILED with status -1 when the rights were not given (refused, or no way
// to ask for them), else with the copy's exit status.
lprresult_t LInstallCopyBundleIntoWithPrivilege(LProcessInterface& p, const char* source, const char* folder,
                                                const char* prompt, int& status);
