// Runs the Shell extension's D-Bus side (focusPublisher.js) under gjs, with a stand-in for
// the shell's focus tracking that the test moves over the bus:
//   com.veltra.Tracker.Test.Focus.Focus(s title, i pid)   a window gets the focus
//   com.veltra.Tracker.Test.Focus.Unfocus()                no window has it
// usage: gjs focus_publisher_standin.js EXTENSION_FOLDER
'use strict';

const {Gio, GLib} = imports.gi;

imports.searchPath.unshift(ARGV[0]);
const {FocusPublisher} = imports.focusPublisher;

class ScriptedFocus {
    constructor() {
        this._window = null;
        this._changed = () => {};
    }

    current() {
        return this._window;
    }

    watch(changed) {
        this._changed = changed;
    }

    destroy() {}

    set(window) {
        this._window = window;
        this._changed();
    }
}

const CONTROL_XML = `
<node>
  <interface name="com.veltra.Tracker.Test.Focus">
    <method name="Focus">
      <arg type="s" name="title" direction="in"/>
      <arg type="i" name="pid" direction="in"/>
    </method>
    <method name="Unfocus"/>
  </interface>
</node>`;

const focus = new ScriptedFocus();
const publisher = new FocusPublisher(focus);
const control = Gio.DBusExportedObject.wrapJSObject(CONTROL_XML, {
    Focus(title, pid) {
        focus.set({title, pid});
    },
    Unfocus() {
        focus.set(null);
    },
});
control.export(Gio.DBus.session, '/com/veltra/Tracker/Test/Focus');

new GLib.MainLoop(null, false).run();
publisher.destroy();
