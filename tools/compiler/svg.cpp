// SPDX-License-Identifier: MIT
// The SVG renderer: the document's natural size in pixels, rounded up to
// whole pixels for the surface, drawn by librsvg into a cairo ARGB32 image
// and then brought from cairo's premultiplied pixels to straight RGBA the
// way cairo's PNG writer does.
#include "tools/compiler/svg.h"

#include "tools/compiler/images.h"

#include <librsvg/rsvg.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>

#if defined(__SANITIZE_ADDRESS__)
// fontconfig, which librsvg asks for the fonts of an SVG's text, keeps its
// configuration until the process ends; the leak check of a sanitizer build
// is told so, as it would be of any library's own lasting state.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
#endif

namespace {

constexpr double kDotsPerInch = 96.0;
// cairo refuses image surfaces larger than this on either side.
constexpr double kMostSide = 32767.0;

struct GObjectFree {
  void operator()(void* object) const { g_object_unref(object); }
};
struct SurfaceFree {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextFree {
  void operator()(cairo_t* context) const { cairo_destroy(context); }
};
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorOwner = std::unique_ptr<GError, ErrorFree>;

bool fail(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
  return false;
}

// The first line of librsvg's message, of a bounded length.
std::string reason(const ErrorOwner& failure) {
  std::string text = failure && failure->message != nullptr ? failure->message : "";
  text = text.substr(0, text.find('\n'));
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.pop_back();
  if (text.empty()) return "unknown error";
  return text.size() > 300 ? text.substr(0, 300) + "..." : text;
}

// A width and height in percent (100 % when left out) with a view box: the
// view box's own size, whatever the percentages say.
bool size_from_view_box(RsvgHandle* handle, double& width, double& height) {
  gboolean has_width = FALSE;
  gboolean has_height = FALSE;
  gboolean has_view_box = FALSE;
  RsvgLength wide{};
  RsvgLength high{};
  RsvgRectangle view_box{};
  rsvg_handle_get_intrinsic_dimensions(handle, &has_width, &wide, &has_height, &high, &has_view_box,
                                       &view_box);
  if (!has_view_box || wide.unit != RSVG_UNIT_PERCENT || high.unit != RSVG_UNIT_PERCENT) {
    return false;
  }
  width = view_box.width;
  height = view_box.height;
  return true;
}

// The size the document asks for, or else the extent of what it draws.
bool natural_size(RsvgHandle* handle, double& width, double& height, std::string* error) {
  if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height)) return true;
  if (size_from_view_box(handle, width, height)) return true;
  RsvgRectangle ink{};
  RsvgRectangle logical{};
  GError* raw = nullptr;
  if (!rsvg_handle_get_geometry_for_element(handle, nullptr, &ink, &logical, &raw)) {
    return fail(error, "librsvg could not measure the SVG file: " + reason(ErrorOwner(raw)));
  }
  width = ink.width;
  height = ink.height;
  return true;
}

// cairo keeps colours premultiplied by alpha, as native-endian words
// 0xAARRGGBB; its PNG writer divides them back out, rounding to nearest, and
// writes a transparent pixel as 0, 0, 0, 0. Done in place: each pixel's four
// bytes become its straight R, G, B, A.
void unpremultiply_in_place(RgbaImage& image) {
  for (size_t at = 0; at + 4 <= image.rgba.size(); at += 4) {
    uint8_t* out = image.rgba.data() + at;
    uint32_t pixel = 0;
    std::memcpy(&pixel, out, sizeof pixel);
    const uint32_t alpha = pixel >> 24;
    if (alpha == 0) {
      std::fill(out, out + 4, uint8_t{0});
      continue;
    }
    const uint32_t channels[3] = {(pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF};
    for (int c = 0; c < 3; ++c)
      out[c] = static_cast<uint8_t>((channels[c] * 255 + alpha / 2) / alpha);
    out[3] = static_cast<uint8_t>(alpha);
  }
}

}  // namespace

bool render_svg_file(const std::string& path, RgbaImage& image, std::string* error) {
  const std::unique_ptr<GFile, GObjectFree> file(g_file_new_for_path(path.c_str()));
  GError* raw = nullptr;
  const std::unique_ptr<RsvgHandle, GObjectFree> handle(
      rsvg_handle_new_from_gfile_sync(file.get(), RSVG_HANDLE_FLAGS_NONE, nullptr, &raw));
  if (!handle)
    return fail(error, "librsvg could not read the SVG file: " + reason(ErrorOwner(raw)));
  rsvg_handle_set_dpi(handle.get(), kDotsPerInch);
  double width = 0;
  double height = 0;
  if (!natural_size(handle.get(), width, height, error)) return false;
  if (!(width > 0 && height > 0)) return fail(error, "the SVG file has no size");
  const double columns = std::ceil(width);
  const double rows = std::ceil(height);
  const auto side = [](double pixels) { return static_cast<uint64_t>(std::min(pixels, 1e18)); };
  if (const std::string problem = image_size_problem(side(columns), side(rows)); !problem.empty())
    return fail(error, problem);
  if (columns > kMostSide || rows > kMostSide) {
    return fail(error, "the SVG file is larger than 32767 pixels on a side");
  }
  // cairo draws straight into the image's own bytes (cleared: transparent),
  // which are then made straight RGBA where they are.
  const int surface_width = static_cast<int>(columns);
  const int surface_height = static_cast<int>(rows);
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, surface_width);
  if (stride != surface_width * 4) return fail(error, "the SVG file's picture has no layout");
  image.width = surface_width;
  image.height = surface_height;
  image.rgba.assign(static_cast<size_t>(stride) * static_cast<size_t>(surface_height), 0);
  {
    const std::unique_ptr<cairo_surface_t, SurfaceFree> surface(cairo_image_surface_create_for_data(
        image.rgba.data(), CAIRO_FORMAT_ARGB32, surface_width, surface_height, stride));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
      return fail(error, "no memory for the SVG file's picture");
    }
    {
      const std::unique_ptr<cairo_t, ContextFree> context(cairo_create(surface.get()));
      const RsvgRectangle viewport{0, 0, width, height};
      if (!rsvg_handle_render_document(handle.get(), context.get(), &viewport, &raw)) {
        return fail(error, "librsvg could not render the SVG file: " + reason(ErrorOwner(raw)));
      }
    }
    cairo_surface_flush(surface.get());
  }
  unpremultiply_in_place(image);
  return true;
}
