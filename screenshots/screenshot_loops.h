#pragma once
// Hooks the screenshots into the session loop starter: the capture chain as a loop of each work
// session (it ends with its session), the upload loop as one loop for the whole process.
class ScreenshotController;
class SessionLoops;

// Call once at start-up, after the tracking loop and the activity upload loop are registered, so
// that a Start starts them in that order. The controller must live as long as the process.
// Where screenshots cannot be taken (`capture` false) there is no capture chain at all; the
// upload loop still sends the screenshots already stored.
void register_screenshot_loops(SessionLoops& loops, ScreenshotController& controller,
                               bool capture = true);
