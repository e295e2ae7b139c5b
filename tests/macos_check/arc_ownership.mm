// Valid without ARC, refused under it: only the ARC pass sees this.
#import <AppKit/AppKit.h>

void forget(NSMenu* menu) {
    NSMenu*& alias = menu;
    alias = nil;
}
