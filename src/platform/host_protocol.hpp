// The names of the core <-> host pipe protocol: message types, operations, events and their
// argument keys. Shared by the core and the Linux host, so it holds nothing but plain
// constants (no Windows, GTK or JSON includes). docs/host-protocol.md says what each means.
#pragma once

namespace qy::proto {

inline constexpr int k_version = 1;

// A request that gets no response within this time has failed (the core stops waiting).
inline constexpr int k_request_timeout_ms = 5000;

// ---- envelopes -----------------------------------------------------------------------
inline constexpr char k_type[] = "type";
inline constexpr char k_id[] = "id";
inline constexpr char k_op[] = "op";
inline constexpr char k_name[] = "name";
inline constexpr char k_args[] = "args";
inline constexpr char k_ok[] = "ok";
inline constexpr char k_value[] = "value";
inline constexpr char k_error[] = "error";
inline constexpr char k_cmd[] = "cmd";

inline constexpr char type_invoke[] = "invoke";      // host -> core: a page invoke
inline constexpr char type_resolve[] = "resolve";    // core -> host: its answer
inline constexpr char type_reject[] = "reject";      // core -> host: its answer
inline constexpr char type_request[] = "request";    // core -> host: needs a response
inline constexpr char type_response[] = "response";  // host -> core
inline constexpr char type_notify[] = "notify";      // core -> host: no response
inline constexpr char type_event[] = "event";        // host -> core

// ---- the one window and the one tray icon -------------------------------------------
inline constexpr char main_window[] = "main";
inline constexpr char tray_id[] = "tray";

// ---- core -> host requests (answered by a response) -----------------------------------
// Window queries. args {"window"}.
inline constexpr char op_window_is_visible[] = "window.is_visible";          // -> bool
inline constexpr char op_window_is_minimized[] = "window.is_minimized";      // -> bool
inline constexpr char op_window_is_focused[] = "window.is_focused";          // -> bool (toolkit focus)
inline constexpr char op_window_is_foreground[] = "window.is_foreground";    // -> bool (desktop's active window)
inline constexpr char op_window_outer_position[] = "window.outer_position";  // -> {"x","y"}
inline constexpr char op_window_outer_size[] = "window.outer_size";          // -> {"width","height"}
inline constexpr char op_window_available_monitors[] = "window.available_monitors";  // -> [monitor]
inline constexpr char op_window_current_monitor[] = "window.current_monitor";        // -> monitor | null
inline constexpr char op_window_primary_monitor[] = "window.primary_monitor";        // -> monitor | null
// Tray icon. Answer null on success.
inline constexpr char op_tray_create[] = "tray.create";  // args {"id","tooltip","icon_png_base64","menu","show_menu_on_left_click"}
inline constexpr char op_tray_set_icon[] = "tray.set_icon";        // args {"id","icon_png_base64"}
inline constexpr char op_tray_set_tooltip[] = "tray.set_tooltip";  // args {"id","tooltip"}
// Global shortcut. Answer null on success.
inline constexpr char op_shortcut_unregister_all[] = "shortcut.unregister_all";  // args {}
inline constexpr char op_shortcut_register[] = "shortcut.register";  // args {"accelerator","modifiers","key"}
// Start with the desktop session.
inline constexpr char op_autostart_is_enabled[] = "autostart.is_enabled";  // args {} -> bool
inline constexpr char op_autostart_set[] = "autostart.set";                // args {"enabled"} -> null

// ---- core -> host notifications (no response) ----------------------------------------
inline constexpr char op_window_show[] = "window.show";                  // args {"window"}
inline constexpr char op_window_hide[] = "window.hide";                  // args {"window"}
inline constexpr char op_window_unminimize[] = "window.unminimize";      // args {"window"}
inline constexpr char op_window_set_position[] = "window.set_position";  // args {"window","x","y"}
inline constexpr char op_window_set_size[] = "window.set_size";          // args {"window","width","height"}
inline constexpr char op_window_bring_to_front[] = "window.bring_to_front";  // args {"window"}
inline constexpr char op_window_set_focus[] = "window.set_focus";        // args {"window"}
inline constexpr char op_webview_set_focus[] = "webview.set_focus";      // args {"window"}
inline constexpr char op_window_set_icon[] = "window.set_icon";          // args {"window","icon_png_base64"}
inline constexpr char op_window_save_state[] = "window.save_state";      // args {}
inline constexpr char op_page_emit[] = "page.emit";                      // args {"event","payload"}
inline constexpr char op_app_exit[] = "app.exit";                        // args {"code"}
inline constexpr char op_app_restart[] = "app.restart";                  // args {}

// ---- host -> core events --------------------------------------------------------------
inline constexpr char ev_ready[] = "ready";                              // args {"protocol"}
inline constexpr char ev_window_moved[] = "window.moved";                // args {"window","x","y"}
inline constexpr char ev_window_resized[] = "window.resized";            // args {"window","width","height"}
inline constexpr char ev_window_close_requested[] = "window.close_requested";  // args {"window"}
inline constexpr char ev_tray_click[] = "tray.click";                    // args {"id","button","state"}
inline constexpr char ev_tray_menu[] = "tray.menu";                      // args {"id","item"}
inline constexpr char ev_shortcut[] = "shortcut";                        // args {"state"}
inline constexpr char ev_second_instance[] = "second_instance";          // args {"args","cwd"}
inline constexpr char ev_page_exit[] = "page.exit";                      // args {"code"}
inline constexpr char ev_page_restart[] = "page.restart";                // args {}

// ---- argument and answer keys ---------------------------------------------------------
inline constexpr char a_window[] = "window";
inline constexpr char a_x[] = "x";
inline constexpr char a_y[] = "y";
inline constexpr char a_width[] = "width";
inline constexpr char a_height[] = "height";
inline constexpr char a_work_area[] = "work_area";      // monitor: {"x","y","width","height"}
inline constexpr char a_scale_factor[] = "scale_factor";  // monitor: number
inline constexpr char a_monitor_name[] = "name";        // monitor: text or null
inline constexpr char a_id[] = "id";
inline constexpr char a_tooltip[] = "tooltip";
inline constexpr char a_icon_png_base64[] = "icon_png_base64";
inline constexpr char a_menu[] = "menu";                // [{"kind":"item","id","label"} | {"kind":"separator"}]
inline constexpr char a_kind[] = "kind";
inline constexpr char a_label[] = "label";
inline constexpr char a_show_menu_on_left_click[] = "show_menu_on_left_click";
inline constexpr char a_item[] = "item";
inline constexpr char a_button[] = "button";
inline constexpr char a_state[] = "state";
inline constexpr char a_accelerator[] = "accelerator";
inline constexpr char a_modifiers[] = "modifiers";
inline constexpr char a_key[] = "key";
inline constexpr char a_enabled[] = "enabled";
inline constexpr char a_event[] = "event";
inline constexpr char a_payload[] = "payload";
inline constexpr char a_code[] = "code";
inline constexpr char a_args[] = "args";
inline constexpr char a_cwd[] = "cwd";
inline constexpr char a_protocol[] = "protocol";

// Values.
inline constexpr char menu_item[] = "item";
inline constexpr char menu_separator[] = "separator";
inline constexpr char button_left[] = "left";
inline constexpr char button_right[] = "right";
inline constexpr char button_middle[] = "middle";
inline constexpr char state_down[] = "down";
inline constexpr char state_up[] = "up";
inline constexpr char state_double[] = "double";
inline constexpr char state_pressed[] = "pressed";
inline constexpr char state_released[] = "released";
inline constexpr char mod_shift[] = "shift";
inline constexpr char mod_control[] = "control";
inline constexpr char mod_alt[] = "alt";
inline constexpr char mod_super[] = "super";

}  // namespace qy::proto
