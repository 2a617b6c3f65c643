// Real input as the compositor sees it, through Mutter's remote desktop interface, for the
// headless GNOME Shell test.
// usage: gjs remote_input.js pointer MOVES | key KEYSYM
'use strict';
const {Gio, GLib} = imports.gi;

const bus = Gio.DBus.session;
function call(path, iface, method, args, replyType) {
    return bus.call_sync('org.gnome.Mutter.RemoteDesktop', path, iface, method, args,
        replyType ? new GLib.VariantType(replyType) : null, Gio.DBusCallFlags.NONE, 5000, null);
}

const [session] = call('/org/gnome/Mutter/RemoteDesktop', 'org.gnome.Mutter.RemoteDesktop',
    'CreateSession', null, '(o)').deepUnpack();
const sessionInterface = 'org.gnome.Mutter.RemoteDesktop.Session';
call(session, sessionInterface, 'Start', null, null);
if (ARGV[0] === 'pointer') {
    for (let move = 0; move < Number(ARGV[1]); ++move) {
        call(session, sessionInterface, 'NotifyPointerMotionRelative',
            new GLib.Variant('(dd)', [4, 3]), null);
        GLib.usleep(100000);
    }
} else if (ARGV[0] === 'key') {
    for (const pressed of [true, false]) {
        call(session, sessionInterface, 'NotifyKeyboardKeysym',
            new GLib.Variant('(ub)', [Number(ARGV[1]), pressed]), null);
        GLib.usleep(50000);
    }
}
call(session, sessionInterface, 'Stop', null, null);
