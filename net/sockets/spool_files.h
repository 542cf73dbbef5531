#pragma once

namespace pelrano {

class DataFileSource;

// Binds the source to a new temporary file "<n>.<suffix>" (created exclusively, mode 0600) in a
// private folder (mode 0700) made once per run inside $TMPDIR (else /tmp), opened for reading
// and writing, and deleted when the last source sharing it closes it. Protocol talkers spool
// responses beyond their memory limit there. Raises AppException kErrCantCreateDirectory when the
// folder cannot be made, 143 when the file cannot be opened.
//
// Thread: any; the folder is made once under a lock.
void openSpoolFile(DataFileSource& source, const char* suffix);

} // namespace pelrano
