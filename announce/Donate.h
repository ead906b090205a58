#pragma once
// The announcement feed: a worker thread reads the document from DNS TXT
// records and downloads its image; the game thread turns the image into a
// texture on "GameUpdate". The two share one reference-counted state, so the
// component can go at shutdown while the worker is still inside a query or a
// download: the worker finishes on its own and the last owner frees.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "announce/FeedDocument.h"
#include "sdk/IContext.h"
#include "sdk/ObjectImpl.h"
#include "sdk/PluginHelpers.h"

struct IDirect3DDevice9;
struct IDirect3DTexture9;

namespace announce {

struct FeedSettings {
    // Names under "invalid" never resolve: a build that names no real
    // announcement host fetches nothing and sends nothing.
    std::string domain = "feed.nexil.invalid";
    std::string label = "donateConfig";
    std::string userAgent = "NexilFeed";
    int attempts = 5;
    // IPv4 addresses of the DNS servers to ask; empty: the system's own.
    std::vector<std::string> dnsServers;
    long connectTimeoutSeconds = 10;
    // A transfer under 1 byte a second for this long is given up.
    long stallSeconds = 10;
    long transferTimeoutSeconds = 60;
    // How long a finished image waits for the game thread to take it.
    uint32_t handoffTimeoutMs = 60000;
};

// Where the worker is; for the overlay's nothing-yet and for tests.
enum class FeedStage : int32_t { Idle, FetchingText, Downloading, WaitingForHandoff, Done, Failed };

struct FeedWork;

class Donate {
public:
    // `device` is not reference-counted: the device context outlives the feed.
    Donate(PluginSDK::IContext* context, IDirect3DDevice9* device, const FeedSettings& settings = FeedSettings());
    ~Donate();

    Donate(const Donate&) = delete;
    Donate& operator=(const Donate&) = delete;

    // Starts the worker on a thread of its own, detached.
    bool StartWorker();
    // The worker's body, for a caller that gives it a thread itself.
    bool run();

    // Null until the worker has read the document.
    const DonateConfig* Config() const;
    // Null until the image arrived and the game thread made it.
    IDirect3DTexture9* Texture() const { return texture_; }
    FeedStage Stage() const;

private:
    static int32_t PLUGINSDK_CALL OnGameUpdate(Donate* self, const char* eventName, PluginSDK::IVariantMap* args);
    void TakeImage();

    std::shared_ptr<FeedWork> work_;
    IDirect3DTexture9* texture_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    bool started_ = false;
    PluginSDK::RefPtr<PluginSDK::EventHandlerImpl<Donate>> handler_;
};

} // namespace announce
