/*
 * Decides whether a connected curl transfer may send its request. ConnectionTrusted takes scheme
 * and host from the URL in use, lets plain http through, and for https fetches the server's
 * certificate from Schannel and has the Windows certificate API judge its chain and name. Whatever
 * cannot be read or obtained on the way counts as a refusal.
 */
#include "announce/ServerTrust.h"

#define SECURITY_WIN32
#include <windows.h>
#include <wincrypt.h>
#include <security.h>
#include <schannel.h>

#include <string>

namespace announce {

namespace {

// Owns a curl URL handle and copies out the two parts needed. If the URL does not parse, both stay
// empty, which ConnectionTrusted refuses as neither http nor https.
class UrlParts {
public:
    explicit UrlParts(const char* url) : handle_(curl_url())
    {
        if (handle_ && url && curl_url_set(handle_, CURLUPART_URL, url, 0) == CURLUE_OK) {
            scheme_ = Part(CURLUPART_SCHEME);
            host_ = Part(CURLUPART_HOST);
        }
    }
    ~UrlParts()
    {
        if (handle_)
            curl_url_cleanup(handle_);
    }
    // A copy would free the same handle twice.
    UrlParts(const UrlParts&) = delete;
    UrlParts& operator=(const UrlParts&) = delete;

    const std::string& Scheme() const { return scheme_; }
    // Without the brackets of an IPv6 address, as certificates name it.
    std::string Host() const
    {
        // "[::1]" becomes "::1".
        if (host_.size() > 2 && host_.front() == '[' && host_.back() == ']')
            return host_.substr(1, host_.size() - 2);
        return host_;
    }

private:
    std::string Part(CURLUPart what) const
    {
        char* text = nullptr;
        std::string value;
        if (curl_url_get(handle_, what, &text, 0) == CURLUE_OK && text)
            value = text;
        // The text is curl's own allocation and must go back through curl_free, which accepts
        // null.
        curl_free(text);
        return value;
    }

    CURLU* handle_;
    std::string scheme_;
    std::string host_;
};

std::wstring Widen(const std::string& text)
{
    if (text.empty())
        return std::wstring();
    // The length -1 makes the count include the terminator: "abc" gives 4, cut back to 3 below.
    // Invalid UTF-8 gives 0 and so an empty name, which is refused.
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.c_str(), -1, nullptr, 0);
    if (length <= 0)
        return std::wstring();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.c_str(), -1, &wide[0], length);
    wide.resize(static_cast<size_t>(length - 1));
    return wide;
}

// The certificate the server showed on this connection, with the
// intermediates it sent in its store; null when there is none.
PCCERT_CONTEXT PeerCertificate(CURL* curl)
{
    curl_tlssessioninfo* session = nullptr;
    // `internals` is a different type for each TLS library. Only with Schannel is it the
    // CtxtHandle used below, so any other backend yields no certificate and https is refused.
    if (curl_easy_getinfo(curl, CURLINFO_TLS_SSL_PTR, &session) != CURLE_OK || !session ||
        session->backend != CURLSSLBACKEND_SCHANNEL || !session->internals)
        return nullptr;
    PCCERT_CONTEXT certificate = nullptr;
    CtxtHandle* context = static_cast<CtxtHandle*>(session->internals);
    // On success the certificate carries a reference that the caller must free.
    if (QueryContextAttributesA(context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &certificate) != SEC_E_OK)
        return nullptr;
    return certificate;
}

bool ChainTrustedFor(PCCERT_CONTEXT certificate, const std::wstring& host)
{
    LPSTR serverUse[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
    CERT_CHAIN_PARA chainPara = {};
    chainPara.cbSize = sizeof(chainPara);
    chainPara.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    chainPara.RequestedUsage.Usage.cUsageIdentifier = 1;
    chainPara.RequestedUsage.Usage.rgpszUsageIdentifier = serverUse;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    // The first null picks the default chain engine and the next the current time. The
    // certificate's own store supplies the intermediates the server sent.
    if (!CertGetCertificateChain(nullptr, certificate, nullptr, certificate->hCertStore, &chainPara, 0, nullptr,
                                 &chain) ||
        !chain)
        return false;
    // The SSL policy passes some chains with trust errors (an incomplete
    // chain on Wine), so any error in the chain refuses on its own.
    bool trusted = chain->TrustStatus.dwErrorStatus == CERT_TRUST_NO_ERROR;
    if (trusted) {
        SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl = {};
        ssl.cbSize = sizeof(ssl);
        ssl.dwAuthType = AUTHTYPE_SERVER;
        // This is what ties the chain to the host; the chain building above knows nothing of the
        // name.
        ssl.pwszServerName = const_cast<wchar_t*>(host.c_str());
        CERT_CHAIN_POLICY_PARA policy = {};
        policy.cbSize = sizeof(policy);
        policy.pvExtraPolicyPara = &ssl;
        CERT_CHAIN_POLICY_STATUS status = {};
        status.cbSize = sizeof(status);
        // The return value says only that the policy could be evaluated. The verdict, a wrong host
        // name included, is in `status.dwError`, so both are needed.
        trusted = CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status) &&
                  status.dwError == 0;
    }
    CertFreeCertificateChain(chain);
    return trusted;
}

} // namespace

bool ConnectionTrusted(CURL* curl)
{
    char* url = nullptr;
    // The effective URL follows redirects, so the name checked belongs to the current hop and not
    // to the address first asked for.
    if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || !url)
        return false;
    const UrlParts parts(url);
    if (parts.Scheme() == "http")
        return true;
    const std::wstring host = Widen(parts.Host());
    if (parts.Scheme() != "https" || host.empty())
        return false;
    PCCERT_CONTEXT certificate = PeerCertificate(curl);
    if (!certificate)
        return false;
    const bool trusted = ChainTrustedFor(certificate, host);
    // Freed whatever the verdict, to match the reference PeerCertificate obtained.
    CertFreeCertificateContext(certificate);
    return trusted;
}

} // namespace announce
