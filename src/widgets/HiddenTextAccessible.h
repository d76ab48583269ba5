#pragma once

// What a screen reader gets of a text input that hides its text (a password field): its name,
// description, role (password text) and states as any field, but for its text only one mask
// character for each typed one (nothing while it echoes nothing). Qt Quick's own node of a text
// input reads its typed text out as it is: any program on the desktop's accessibility bus could
// read a password from it. Installed before the first window (installing it again changes
// nothing): from then on every text input that hides its text gets this node, whichever screen
// made it, and takes Qt Quick's node again while it shows its text.

namespace orv::a11y {

void maskPasswordFields();

} // namespace orv::a11y
