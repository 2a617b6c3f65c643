// The D-Bus side of the extension: publishes the focused window's title and process id on
// the session bus as com.veltra.Tracker.Shell. It knows the shell only through a focus
// source, so the same code runs in the shell and in the program's tests under gjs:
//   source.current()      -> {title, pid} of the focused window, or null
//   source.watch(changed) -> calls changed() whenever the focus or its title changes
//   source.destroy()      -> stops watching
'use strict';

const {Gio, GLib} = imports.gi;

var BUS_NAME = 'com.veltra.Tracker.Shell';
var OBJECT_PATH = '/com/veltra/Tracker/Shell';

const INTERFACE_XML = `
<node>
  <interface name="com.veltra.Tracker.Shell">
    <!-- focused is false when no window has the focus; pid 0 when the shell cannot tell. -->
    <method name="GetFocusedWindow">
      <arg type="b" name="focused" direction="out"/>
      <arg type="s" name="title" direction="out"/>
      <arg type="u" name="pid" direction="out"/>
    </method>
    <signal name="FocusedWindowChanged">
      <arg type="b" name="focused"/>
      <arg type="s" name="title"/>
      <arg type="u" name="pid"/>
    </signal>
  </interface>
</node>`;

var FocusPublisher = class FocusPublisher {
    constructor(source) {
        this._source = source;
        this._last = null;
        this._object = Gio.DBusExportedObject.wrapJSObject(INTERFACE_XML, this);
        this._object.export(Gio.DBus.session, OBJECT_PATH);
        this._nameId = Gio.bus_own_name_on_connection(
            Gio.DBus.session, BUS_NAME, Gio.BusNameOwnerFlags.NONE, null, null);
        this._source.watch(() => this._focusChanged());
    }

    GetFocusedWindow() {
        return this._state();
    }

    destroy() {
        this._source.destroy();
        Gio.bus_unown_name(this._nameId);
        this._object.unexport();
    }

    _state() {
        const window = this._source.current();
        if (!window)
            return [false, '', 0];
        // Process ids are never negative; the shell gives -1 for "unknown".
        return [true, window.title ?? '', Math.max(window.pid ?? 0, 0)];
    }

    _focusChanged() {
        const state = this._state();
        const key = JSON.stringify(state);
        if (key === this._last)
            return;
        this._last = key;
        this._object.emit_signal('FocusedWindowChanged', new GLib.Variant('(bsu)', state));
    }
};
