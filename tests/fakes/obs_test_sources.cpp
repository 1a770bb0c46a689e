// An OBS module for the tests against the real OBS: Debian's OBS has neither
// a browser source nor a video capture device source, so this module
// registers the two input kinds the program manages, "browser_source" and
// "dshow_input", with the settings the program sends and reads. Each draws a
// plain rectangle of one colour (a page of the size its settings give, a
// camera of 1280x720); the capture source offers a fixed list of devices as
// its "video_device_id" property.
#include <obs-module.h>

#include <cstdint>

// On load, OBS receives two source descriptions that share their drawing, sizing and cleanup
// callbacks and differ in how an instance is created and which settings it offers. Each create
// callback returns a heap-allocated Rectangle, which OBS hands back as the data pointer of the
// later callbacks until destroy frees it. Only the page's width and height settings reach the
// Rectangle. The other settings are there to be stored, defaulted and listed.
OBS_DECLARE_MODULE()

namespace {

// One source instance's state. The colour holds red in its lowest byte and alpha in its highest,
// the order vec4_from_rgba unpacks: 0xff3060c0 is opaque with red 0xc0, green 0x60 and blue 0x30.
struct Rectangle {
    obs_source_t* source = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t colour = 0;
};

// The devices a capture source offers: (name, id) as the system names them,
// the program's own virtual camera and another virtual camera among them.
struct Device {
    const char* name;
    const char* id;
};
constexpr Device kDevices[] = {
    {"Studio Cam", "Studio Cam:\\\\?\\usb#vid_046d&pid_085c&mi_00#7&1a2b3c4d&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global"},
    {"Desk Cam", "Desk Cam:\\\\?\\usb#vid_0c45&pid_6366&mi_00#7&2b3c4d5e&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global"},
    {"Qivo VirtualCam", "Qivo VirtualCam:"},
    {"OBS Virtual Camera", "OBS Virtual Camera:"},
};

// The range is checked on the 64-bit value before narrowing, since 4294967297 would otherwise
// become 1. Zero, negative and over-large values give the fallback: a width of 20000 yields 800.
std::uint32_t page_side(obs_data_t* settings, const char* key, std::uint32_t fallback) {
    const long long value = obs_data_get_int(settings, key);
    return value > 0 && value <= 16384 ? static_cast<std::uint32_t>(value) : fallback;
}

void* create_page(obs_data_t* settings, obs_source_t* source) {
    auto* r = new Rectangle{source, 0, 0, 0xff3060c0};
    r->width = page_side(settings, "width", 800);
    r->height = page_side(settings, "height", 600);
    return r;
}

// Changes the existing Rectangle in place, because OBS keeps the pointer that create_page
// returned.
void update_page(void* data, obs_data_t* settings) {
    auto* r = static_cast<Rectangle*>(data);
    r->width = page_side(settings, "width", 800);
    r->height = page_side(settings, "height", 600);
}

// OBS returns these for keys the user has not set. The 800 and 600 match the fallbacks in
// create_page and update_page, so an unset size and an out-of-range one give the same rectangle.
void page_defaults(obs_data_t* settings) {
    obs_data_set_default_string(settings, "url", "");
    obs_data_set_default_int(settings, "width", 800);
    obs_data_set_default_int(settings, "height", 600);
    obs_data_set_default_bool(settings, "fps_custom", false);
    obs_data_set_default_int(settings, "fps", 30);
    obs_data_set_default_bool(settings, "shutdown", false);
    obs_data_set_default_bool(settings, "restart_when_active", false);
}

obs_properties_t* page_properties(void*) {
    obs_properties_t* props = obs_properties_create();
    obs_properties_add_text(props, "url", "URL", OBS_TEXT_DEFAULT);
    // These bounds limit what the properties dialog accepts, not what a caller may store, so
    // page_side applies the same 16384 limit again.
    obs_properties_add_int(props, "width", "Width", 1, 16384, 1);
    obs_properties_add_int(props, "height", "Height", 1, 16384, 1);
    obs_properties_add_bool(props, "fps_custom", "Custom frame rate");
    obs_properties_add_int(props, "fps", "FPS", 1, 60, 1);
    obs_properties_add_bool(props, "shutdown", "Shutdown source when not visible");
    obs_properties_add_bool(props, "restart_when_active", "Refresh browser when scene becomes active");
    return props;
}

// Ignores the settings, and no update callback is registered for this kind, so choosing another
// device changes the stored settings but not the picture.
void* create_camera(obs_data_t*, obs_source_t* source) { return new Rectangle{source, 1280, 720, 0xff40a040}; }

void camera_defaults(obs_data_t* settings) {
    obs_data_set_default_string(settings, "video_device_id", "");
    obs_data_set_default_int(settings, "res_type", 0);
    obs_data_set_default_int(settings, "buffering", 0);
    obs_data_set_default_bool(settings, "deactivate_when_not_showing", false);
}

obs_properties_t* camera_properties(void*) {
    obs_properties_t* props = obs_properties_create();
    obs_property_t* devices =
        obs_properties_add_list(props, "video_device_id", "Device", OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_STRING);
    // The list shows the name, while the id is what gets stored under "video_device_id".
    for (const Device& device : kDevices) obs_property_list_add_string(devices, device.name, device.id);
    obs_property_t* res = obs_properties_add_list(props, "res_type", "Resolution/FPS Type", OBS_COMBO_TYPE_LIST,
                                                  OBS_COMBO_FORMAT_INT);
    // The numbers are the stored values; the defaults of 0 select "Device Default" here and
    // "Auto-Detect" below.
    obs_property_list_add_int(res, "Device Default", 0);
    obs_property_list_add_int(res, "Custom", 1);
    obs_property_t* buffering =
        obs_properties_add_list(props, "buffering", "Buffering", OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_INT);
    obs_property_list_add_int(buffering, "Auto-Detect", 0);
    obs_property_list_add_int(buffering, "Enable", 1);
    obs_property_list_add_int(buffering, "Disable", 2);
    obs_properties_add_bool(props, "deactivate_when_not_showing", "Deactivate when not showing");
    return props;
}

void destroy(void* data) { delete static_cast<Rectangle*>(data); }
std::uint32_t width_of(void* data) { return static_cast<Rectangle*>(data)->width; }
std::uint32_t height_of(void* data) { return static_cast<Rectangle*>(data)->height; }

void render(void* data, gs_effect_t*) {
    auto* r = static_cast<Rectangle*>(data);
    // The source declares custom drawing, so it fetches and runs an effect itself instead of using
    // the one passed in. With no texture given, gs_draw_sprite takes its size from the width and
    // height arguments.
    gs_effect_t* solid = obs_get_base_effect(OBS_EFFECT_SOLID);
    gs_eparam_t* colour = gs_effect_get_param_by_name(solid, "color");
    vec4 value;
    vec4_from_rgba(&value, r->colour);
    gs_effect_set_vec4(colour, &value);
    while (gs_effect_loop(solid, "Solid")) gs_draw_sprite(nullptr, 0, r->width, r->height);
}

const char* page_name(void*) { return "Test browser page"; }
const char* camera_name(void*) { return "Test video capture device"; }

obs_source_info base_info(const char* id) {
    // Value initialisation leaves the callbacks not set here null, which is how OBS recognises
    // optional ones as absent.
    obs_source_info info{};
    info.id = id;
    info.type = OBS_SOURCE_TYPE_INPUT;
    info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_CUSTOM_DRAW;
    info.destroy = destroy;
    info.get_width = width_of;
    info.get_height = height_of;
    info.video_render = render;
    return info;
}

}  // namespace

bool obs_module_load(void) {
    obs_source_info page = base_info("browser_source");
    page.get_name = page_name;
    page.create = create_page;
    page.update = update_page;
    page.get_defaults = page_defaults;
    page.get_properties = page_properties;
    obs_register_source(&page);

    obs_source_info camera = base_info("dshow_input");
    camera.get_name = camera_name;
    camera.create = create_camera;
    camera.get_defaults = camera_defaults;
    camera.get_properties = camera_properties;
    obs_register_source(&camera);
    return true;
}
