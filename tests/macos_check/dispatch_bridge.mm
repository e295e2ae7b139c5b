// A dispatch object kept as a plain pointer without a bridged cast: valid
// without ARC, refused under it, as Apple's headers declare these objects.
#include "desktop/native/toolkit/appkit/gnustep_declarations.h"

void* keep(dispatch_source_t source) {
    void* handle = source;
    return handle;
}
