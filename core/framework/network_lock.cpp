#include "core/framework/network_lock.hpp"

namespace marlin::framework {

namespace {

// Nothing can listen on port 0, so a connection there is refused at once;
// no host name either, so the proxy itself needs no lookup.
constexpr const char* kProxyThatReachesNothing = "http://127.0.0.1:0";

}  // namespace

void lock_out_the_network(WebKitWebsiteDataManager* manager) {
    // No host is left out of the proxy: not even loopback names go direct.
    WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(kProxyThatReachesNothing, nullptr);
    webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
    webkit_network_proxy_settings_free(settings);
}

}  // namespace marlin::framework
