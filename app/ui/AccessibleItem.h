#pragma once

// What a screen reader is told about the items of the window: Qt's own account
// (AccessibleItem, in the source file) with the states that Qt 6.4 gets wrong put
// right: a disabled control says it is disabled, which Qt 6.4 never does, and says
// so again whenever it is enabled or disabled later; and a static text is focusable
// only where Tab stops at it, where Qt 6.4 calls every text focusable.
//
// Makes every accessible item of the process use that account. Once, before the
// first window is shown.
void installAccessibleItems();
