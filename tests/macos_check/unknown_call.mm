// A call that AppKit does not have: the GNUstep pass must refuse it.
#import <AppKit/AppKit.h>

void highlight(NSStatusItem* item) {
    [item setGlowsWhenClicked:YES];
}
