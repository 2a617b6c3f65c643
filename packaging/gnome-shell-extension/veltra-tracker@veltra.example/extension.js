// Veltra Tracker's window reporter for GNOME Shell 43: the tracker cannot see other
// programs' windows on GNOME's Wayland session, so the shell tells it which window has the
// focus, its title and its process id, over the session bus (see focusPublisher.js).
'use strict';

const ExtensionUtils = imports.misc.extensionUtils;
const Me = ExtensionUtils.getCurrentExtension();
const {FocusPublisher} = Me.imports.focusPublisher;

// The shell's focus: the focused window, and notice of a new focus or a new title.
class ShellFocus {
    constructor() {
        this._window = null;
        this._titleHandler = 0;
        this._focusHandler = 0;
        this._changed = null;
    }

    current() {
        const window = global.display.focus_window;
        if (!window)
            return null;
        return {title: window.get_title(), pid: window.get_pid()};
    }

    watch(changed) {
        this._changed = changed;
        this._focusHandler =
            global.display.connect('notify::focus-window', () => this._followFocus());
        this._followFocus();
    }

    destroy() {
        this._stopFollowingTitle();
        if (this._focusHandler)
            global.display.disconnect(this._focusHandler);
        this._focusHandler = 0;
        this._changed = null;
    }

    _followFocus() {
        this._stopFollowingTitle();
        this._window = global.display.focus_window;
        if (this._window) {
            this._titleHandler =
                this._window.connect('notify::title', () => this._changed?.());
        }
        this._changed?.();
    }

    _stopFollowingTitle() {
        if (this._window && this._titleHandler)
            this._window.disconnect(this._titleHandler);
        this._window = null;
        this._titleHandler = 0;
    }
}

class Extension {
    enable() {
        this._publisher = new FocusPublisher(new ShellFocus());
    }

    disable() {
        this._publisher?.destroy();
        this._publisher = null;
    }
}

function init() {
    return new Extension();
}
