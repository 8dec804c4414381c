// Xerces-C is initialised once per process, by whichever XML reader or writer
// of ours runs first.
#pragma once

namespace vek {

// Initialises Xerces-C on the first call; later calls return at once. Safe
// from several threads. Raises vek::StateError when Xerces cannot start (a
// later call tries again). Xerces is never terminated: documents and parsers
// may still be alive in other units' statics while the process exits.
void ensure_xerces();

}  // namespace vek
