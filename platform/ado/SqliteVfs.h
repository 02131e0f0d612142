#pragma once
// The file layer every SQLite session opens its files with.

namespace ado::detail {

// The name of SQLite's own unix file layer with its syncs left out, registered on first use: a database file
// at a safety level above OFF then takes part in a commit over several files (the super-journal) at no more cost
// than one without syncs. A process that dies leaves what it wrote to the system, in the order it wrote it, so
// the super-journal holds against a kill; a crash of the machine may lose the last commits, as without syncs.
const char* UnsyncedVfs();

}  // namespace ado::detail
