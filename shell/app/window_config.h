// The fixed configuration of the shell's windows, pages, tray and page security.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/platform/bridge_policy.h"
#include "shell/platform/embedded_assets.h"
#include "shell/platform/tray.h"
#include "shell/platform/window_system.h"

namespace shell::app {

inline constexpr std::string_view product_name = "corvane";
inline constexpr std::string_view app_version = "2.1.0";
inline constexpr std::string_view app_identifier = "com.corvane.app";
inline constexpr std::string_view app_description =
    "Corvane - Advanced Isotopic Analysis and Geographic Tracing";

inline constexpr std::string_view main_label = "main";
inline constexpr std::string_view splash_label = "splashscreen";
// The address the backend's interface is shown at; the only remote origin trusted.
inline constexpr std::string_view backend_origin = "http://localhost:8001";

inline constexpr std::string_view content_security_policy =
    "default-src 'self'; script-src 'self' 'unsafe-inline' 'unsafe-eval'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob: http://localhost:8001; connect-src 'self' http://localhost:8001 "
    "ws://localhost:8001; font-src 'self' data:";

// The embedded pages' scheme: corvane://app/<page>.
platform::AssetProtocol asset_protocol();
// The policy of a page: the fixed one with the page's inline-script hashes in script-src.
std::string page_content_security_policy(std::string_view script_hashes);
// The page of `path`; unknown names give the placeholder index.html.
std::optional<platform::ServedAsset> resolve_page(std::string_view path);

// Embedded pages may call the shell from every window; the backend's interface only from
// the main window and the panel windows.
platform::BridgePolicy bridge_policy();

std::string splash_page_name(std::string_view edition_id);
platform::WindowConfig main_window_config();
platform::WindowConfig splash_window_config(std::string_view edition_id, std::string_view display_name);

inline constexpr std::string_view tray_open_id = "plateau_ouvrir";
inline constexpr std::string_view tray_quit_id = "plateau_quitter";
platform::TrayConfig tray_config();

// The program's icon, drawn at `size` × `size` pixels.
platform::Image app_icon(std::uint32_t size);

}  // namespace shell::app
