// Sanitizer defaults for the host. GTK, GLib, fontconfig and WebKit keep process-long
// caches and singletons that they never free; LeakSanitizer would report them at every
// exit and turn the core's exit code into its own. Leaks through our own code still show.
extern "C" {

// The table of used suppressions would follow every run's own output.
const char* __lsan_default_options() { return "print_suppressions=0"; }

const char* __lsan_default_suppressions() {
    return "leak:libgtk-3.so\n"
           "leak:libgdk-3.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libgio-2.0.so\n"
           "leak:libfontconfig.so\n"
           "leak:libpango\n"
           "leak:libcairo.so\n"
           "leak:libharfbuzz.so\n"
           "leak:libwebkit2gtk-4.1.so\n"
           "leak:libjavascriptcoregtk-4.1.so\n"
           "leak:libX11.so\n"
           "leak:libatk\n"
           "leak:libgdk_pixbuf\n"
           "leak:libdbus\n";
}

}
