// The C tables through which a framework reaches a Driver: each entry turns the C arguments
// into owned C++ values and calls the Driver method of the same role.
//
// Every entry is noexcept. Once the Driver is torn down an entry does nothing: it writes
// nothing, calls and retains no callable it is given, and a decision answers false. An entry
// whose work fails (memory runs out) ends the process with status 1 through the Driver's
// environment.
#pragma once

#include "framework/vorlanta_update_framework.h"

namespace vorlanta::updater {

class Driver;

// Tables whose context is `driver`; it must outlive every use of them.
VUFUserDriver user_driver_table(Driver& driver);
VUFDelegate delegate_table(Driver& driver);

}  // namespace vorlanta::updater
