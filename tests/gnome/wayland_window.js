// A native Wayland window of a given title (GTK 3), for the headless GNOME Shell test.
// usage: gjs wayland_window.js TITLE
'use strict';
imports.gi.versions.Gtk = '3.0';
const {Gtk} = imports.gi;

Gtk.init(null);
const window = new Gtk.Window({title: ARGV[0], default_width: 400, default_height: 300});
window.connect('destroy', () => Gtk.main_quit());
window.show_all();
Gtk.main();
