/*
 * Fetches a small announcement over DNS TXT records, downloads the image it names over HTTP(S),
 * and has the game thread turn that image into a Direct3D texture. The worker runs RunFeed, which
 * goes from text to config to image bytes and then waits in HandOff until TakeImage answers on a
 * "GameUpdate" event. Both sides meet only in FeedWork: `configReady` publishes the config, and
 * the `image` state decides which thread may touch `buffer`. Each side holds FeedWork by
 * shared_ptr, so neither depends on the other's lifetime. Setting `stopping` makes the worker give
 * up at its next check.
 */
#include "announce/Donate.h"
#include "announce/ServerTrust.h"

#include <windows.h>
#include <windns.h>
#include <d3dx9.h>

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <new>
#include <thread>

namespace announce {

namespace {

typedef DNS_STATUS(WINAPI* DnsQueryFn)(PCSTR, WORD, DWORD, PVOID, PDNS_RECORD*, PVOID*);
typedef void(WINAPI* DnsFreeFn)(PVOID, DNS_FREE_TYPE);

// The image hand-off: the worker offers, the game thread takes and hands
// back; the worker may withdraw an offer nobody took.
enum ImageState : int32_t { kNoImage, kImagePending, kImageTaken };

} // namespace

// Shared by the worker and the component. `buffer` is used twice, first for the record text and
// then for the image, and belongs to the worker except while `image` is kImageTaken.
struct FeedWork {
    FeedSettings settings;
    DnsQueryFn dnsQuery = nullptr;
    DnsFreeFn dnsFree = nullptr;
    std::vector<uint8_t> buffer;
    DonateConfig config;
    std::atomic<bool> configReady{false};
    std::atomic<int32_t> image{kNoImage};
    std::atomic<bool> stopping{false};
    std::atomic<int32_t> stage{static_cast<int32_t>(FeedStage::Idle)};

    void SetStage(FeedStage s) { stage.store(static_cast<int32_t>(s)); }
};

namespace {

// The library and routine names are put together here rather than sitting in
// the import table: the feed is optional and the module must load without it.
void ResolveDns(FeedWork& work)
{
    const char library[] = {'D', 'n', 's', 'a', 'p', 'i', '.', 'd', 'l', 'l', 0};
    const char query[] = {'D', 'n', 's', 'Q', 'u', 'e', 'r', 'y', '_', 'A', 0};
    const char release[] = {'D', 'n', 's', 'F', 'r', 'e', 'e', 0};
    // Never freed: a worker may still be inside it when the feed goes.
    HMODULE dns = LoadLibraryA(library);
    if (!dns)
        return;
    work.dnsQuery = reinterpret_cast<DnsQueryFn>(reinterpret_cast<void*>(GetProcAddress(dns, query)));
    work.dnsFree = reinterpret_cast<DnsFreeFn>(reinterpret_cast<void*>(GetProcAddress(dns, release)));
    // Both routines or neither: RunFeed tests `dnsQuery` alone, and records that were queried must
    // also be freed.
    if (!work.dnsQuery || !work.dnsFree) {
        work.dnsQuery = nullptr;
        work.dnsFree = nullptr;
    }
}

// Every failure, a stop included, comes back as "not found", which FetchRecordText takes as the
// end of the feed once it has a first record. RunFeed therefore checks `stopping` again before it
// uses the text.
TxtAnswer QueryTxt(FeedWork& work, const std::vector<uint32_t>& servers, const std::string& name)
{
    TxtAnswer answer;
    if (work.stopping.load() || IsNeverResolving(name))
        return answer;
    std::vector<uint8_t> serverList;
    if (!servers.empty()) {
        // IP4_ARRAY already has room for one address, so this is one entry more than needed: two
        // servers take 16 bytes, of which 12 are filled.
        serverList.resize(sizeof(IP4_ARRAY) + servers.size() * sizeof(IP4_ADDRESS));
        IP4_ARRAY* list = reinterpret_cast<IP4_ARRAY*>(serverList.data());
        list->AddrCount = static_cast<DWORD>(servers.size());
        for (size_t i = 0; i < servers.size(); ++i)
            list->AddrArray[i] = servers[i];
    }
    PDNS_RECORD records = nullptr;
    const DNS_STATUS status = work.dnsQuery(name.c_str(), DNS_TYPE_TEXT, DNS_QUERY_STANDARD,
                                            serverList.empty() ? nullptr : serverList.data(), &records, nullptr);
    if (status != 0 || !records)
        return answer;
    if (records->wType == DNS_TYPE_TEXT) {
        answer.found = true;
        const DNS_TXT_DATAA& txt = records->Data.TXT;
        // Two strings are enough for FetchRecordText to see that the record does not hold exactly
        // one, so the rest are not copied.
        for (DWORD i = 0; i < txt.dwStringCount && answer.strings.size() < 2; ++i)
            answer.strings.push_back(txt.pStringArray[i] ? txt.pStringArray[i] : "");
    }
    work.dnsFree(records, DnsFreeRecordList);
    return answer;
}

std::vector<uint32_t> ParseServers(const std::vector<std::string>& texts)
{
    std::vector<uint32_t> servers;
    for (const std::string& text : texts) {
        unsigned a, b, c, d;
        char tail;
        if (sscanf(text.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) == 4 && a < 256 && b < 256 && c < 256 &&
            d < 256)
            servers.push_back(a | (b << 8) | (c << 16) | (d << 24)); // network order in memory
    }
    return servers;
}

// What the curl callbacks get as their user pointer. It lives on Download's stack, which is enough
// because curl_easy_perform returns only when the transfer is over.
struct Transfer {
    FeedWork* work;
    BoundedBuffer* sink;
    CURL* curl;
};

size_t OnBody(char* data, size_t size, size_t count, void* user)
{
    Transfer* transfer = static_cast<Transfer*>(user);
    if (transfer->work->stopping.load())
        return 0;
    // Returning fewer bytes than were delivered makes curl fail the transfer, so a stop or a full
    // sink ends the download here.
    return transfer->sink->Append(data, size * count) ? size * count : 0;
}

// Each connection, new or reused, once it is up and before its request goes out.
int OnConnected(void* user, char*, char*, int, int)
{
    Transfer* transfer = static_cast<Transfer*>(user);
    if (transfer->work->stopping.load())
        return CURL_PREREQFUNC_ABORT;
    // Redirects pass through here as well, so each hop's server is judged before it gets a
    // request.
    return ConnectionTrusted(transfer->curl) ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A non-zero result aborts the transfer. curl also calls this while no data moves, so a
    // stalled download still notices a stop.
    return static_cast<Transfer*>(user)->work->stopping.load() ? 1 : 0;
}

bool Download(FeedWork& work)
{
    work.buffer.clear();
    const FeedSettings& s = work.settings;
    CURL* curl = curl_easy_init();
    if (!curl)
        return false;
    BoundedBuffer sink(work.buffer, FeedLimits::kMaxImageBytes);
    Transfer transfer = {&work, &sink, curl};
    // Applied to redirects too, so a server cannot send the transfer on to another scheme such as
    // file.
    const char* protocols = "https,http";
    curl_easy_setopt(curl, CURLOPT_URL, work.config.donateImage.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, s.userAgent.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &OnConnected);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, s.connectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, s.stallSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, s.transferTimeoutSeconds);
    // Refuses a body whose announced length is too large; when no length is announced, the sink's
    // limit in OnBody does the work.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(FeedLimits::kMaxImageBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    // curl calls the progress callback only when this is switched off.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    const CURLcode result = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    // Drops the partial body of a failed transfer, so that HandOff can only ever offer a complete
    // one.
    if (result != CURLE_OK)
        work.buffer.clear();
    return result == CURLE_OK;
}

// Offers the image to the game thread and waits for it to be taken; an
// offer nobody takes in time (a build without "GameUpdate") is withdrawn.
// True when the game thread took it.
bool HandOff(FeedWork& work)
{
    work.SetStage(FeedStage::WaitingForHandoff);
    // The buffer must be complete before this store: from here on the game thread may claim and
    // read it.
    work.image.store(kImagePending);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(work.settings.handoffTimeoutMs);
    // kNoImage means both "nothing offered" and "finished with": TakeImage stores it once it no
    // longer reads the buffer.
    while (work.image.load() != kNoImage) {
        const bool late = work.stopping.load() || std::chrono::steady_clock::now() >= deadline;
        // Set afresh on each pass, because a failed exchange overwrites it with the state it
        // found. Left at kImageTaken, it would let the next pass withdraw an image that is being
        // read.
        int32_t pending = kImagePending;
        // Succeeds only while the offer is untouched. Once the game thread has taken it, the loop
        // waits past the deadline and past a stop, since returning would let RunFeed clear the
        // buffer during the read.
        if (late && work.image.compare_exchange_strong(pending, kNoImage))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool RunFeed(FeedWork& work)
{
    if (!work.dnsQuery) {
        work.SetStage(FeedStage::Failed);
        return false;
    }
    work.SetStage(FeedStage::FetchingText);
    const std::vector<uint32_t> servers = ParseServers(work.settings.dnsServers);
    const TxtLookup lookup = [&work, &servers](const std::string& name) { return QueryTxt(work, servers, name); };
    bool fetched = false;
    // Each attempt begins again at record 1, because FetchRecordText empties the buffer first.
    for (int attempt = 0; attempt < work.settings.attempts && !fetched && !work.stopping.load(); ++attempt)
        fetched = FetchRecordText(lookup, work.settings.label, work.settings.domain, work.buffer);
    if (!fetched || !ParseFeedText(work.buffer, work.config) || work.stopping.load()) {
        work.buffer.clear();
        work.SetStage(FeedStage::Failed);
        return false;
    }
    // Publishes the config to Config(). After this the worker only reads it, so no lock is needed.
    work.configReady.store(true);
    work.SetStage(FeedStage::Downloading);
    bool downloaded = false;
    // Without an image address no attempt touches the network and the stage ends as Failed, though
    // the config stays available.
    for (int attempt = 0; attempt < work.settings.attempts && !downloaded && !work.stopping.load(); ++attempt)
        downloaded = !work.config.donateImage.empty() && Download(work);
    const bool shown = downloaded && !work.stopping.load() && HandOff(work);
    work.buffer.clear();
    // clear() alone keeps the capacity, which could hold megabytes for as long as the component
    // lives.
    work.buffer.shrink_to_fit();
    work.SetStage(shown ? FeedStage::Done : FeedStage::Failed);
    return shown;
}

} // namespace

Donate::Donate(PluginSDK::IContext* context, IDirect3DDevice9* device, const FeedSettings& settings)
    : device_(device)
{
    work_ = std::make_shared<FeedWork>();
    work_->settings = settings;
    ResolveDns(*work_);
    handler_ = PluginSDK::RefPtr<PluginSDK::EventHandlerImpl<Donate>>(
        new PluginSDK::EventHandlerImpl<Donate>(this, &Donate::OnGameUpdate));
    // If the subscription fails, the config can still be read, but nobody takes the image and
    // HandOff withdraws it after `handoffTimeoutMs`.
    if (!PluginSDK::Subscribe(context, handler_.Get(), "GameUpdate"))
        handler_ = nullptr;
}

Donate::~Donate()
{
    // Before anything goes: a worker inside a query or a download stops at
    // its next chance and never waits for a hand-off again.
    work_->stopping.store(true);
    // Texture() hands out this pointer without adding a reference, so a caller must not use it
    // once the component is gone.
    if (texture_)
        texture_->Release();
    texture_ = nullptr;
    handler_ = nullptr;
    // A started worker may still be filling the state; the last owner frees it.
    if (!started_) {
        work_->config.Clear();
        work_->buffer.clear();
    }
}

bool Donate::StartWorker()
{
    try {
        std::shared_ptr<FeedWork> work = work_;
        started_ = true;
        // The thread captures its own shared_ptr and never `this`, so the component may be
        // destroyed while it runs.
        std::thread([work] {
            // An exception leaving a thread's function would end the process, so it becomes the
            // Failed stage instead.
            try {
                RunFeed(*work);
            } catch (...) {
                work->SetStage(FeedStage::Failed);
            }
        }).detach();
        return true;
    } catch (...) {
        return false;
    }
}

bool Donate::run()
{
    // The local reference keeps the state alive if the component is destroyed during the call. Do
    // not call this on the thread that delivers "GameUpdate": HandOff would block the very event
    // it waits for.
    std::shared_ptr<FeedWork> work = work_;
    started_ = true;
    try {
        return RunFeed(*work);
    } catch (...) {
        work->SetStage(FeedStage::Failed);
        return false;
    }
}

const DonateConfig* Donate::Config() const
{
    // The pointer leads into the shared state and is good only as long as this component.
    return work_->configReady.load() ? &work_->config : nullptr;
}

FeedStage Donate::Stage() const
{
    return static_cast<FeedStage>(work_->stage.load());
}

int32_t PLUGINSDK_CALL Donate::OnGameUpdate(Donate* self, const char*, PluginSDK::IVariantMap*)
{
    if (self)
        self->TakeImage();
    return 1;
}

void Donate::TakeImage()
{
    int32_t pending = kImagePending;
    // Fails on every update without a pending offer, and also when the worker has just withdrawn
    // it. Success holds the worker in HandOff until the final store below.
    if (!work_->image.compare_exchange_strong(pending, kImageTaken))
        return;
    if (device_ && !texture_) {
        const std::vector<uint8_t>& bytes = work_->buffer;
        IDirect3DTexture9* texture = nullptr;
        // Bytes that D3DX cannot read leave `texture_` null; the offer is still answered and not
        // tried again.
        if (SUCCEEDED(D3DXCreateTextureFromFileInMemory(device_, bytes.data(), static_cast<UINT>(bytes.size()),
                                                        &texture)))
            texture_ = texture;
    }
    // Keeps the state alive past the release below, which ends this call's
    // handler and may be the last thing holding the component's attention.
    std::shared_ptr<FeedWork> work = work_;
    handler_ = nullptr;
    // Must come last: the worker may clear the buffer as soon as it sees this, so `bytes` is not
    // to be used afterwards.
    work->image.store(kNoImage);
}

} // namespace announce
