// Build-time tool: writes the application icon (an RGBA PAM image) as the
// PNG file that desktop environments look up by the program's name.
//   icon_png INPUT.pam OUTPUT.png
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "core/config/icon.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: icon_png INPUT.pam OUTPUT.png\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto icon = marlin::config::decode_pam_icon(bytes);
    if (!icon) {
        std::cerr << "icon_png: " << icon.error() << "\n";
        return 1;
    }
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_data(icon->rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->width),
                                 static_cast<int>(icon->height), static_cast<int>(icon->width * 4), nullptr, nullptr);
    GError* error = nullptr;
    const bool saved = gdk_pixbuf_save(pixbuf, argv[2], "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
        std::cerr << "icon_png: " << error->message << "\n";
        g_error_free(error);
        return 1;
    }
    return 0;
}
