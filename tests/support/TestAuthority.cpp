#include "tests/support/TestAuthority.h"

#include <windows.h>
#include <wincrypt.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace nexil {
namespace test {
namespace {

// The user's own registry part of the root store, not the whole collection:
// deleting through the collection does not last on Wine.
HCERTSTORE OpenRoots()
{
    return CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
}

// The bed's authorities are all named so (feed_bed.py).
const char kAuthorityName[] = "Nexil feed test";

} // namespace

bool AddTestAuthority(const std::string& path, int* staleRemoved, std::string* reason)
{
    std::ifstream file(path.c_str(), std::ios::binary);
    const std::string pem((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    DWORD size = 0;
    if (pem.empty() ||
        !CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
        *reason = "no PEM certificate in " + path;
        return false;
    }
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr)) {
        *reason = "the certificate in " + path + " does not decode";
        return false;
    }
    *staleRemoved = RemoveTestAuthorities();
    HCERTSTORE roots = OpenRoots();
    if (!roots) {
        *reason = "the user's root store does not open";
        return false;
    }
    const BOOL added = CertAddEncodedCertificateToStore(roots, X509_ASN_ENCODING, der.data(), size,
                                                        CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    const DWORD error = GetLastError();
    CertCloseStore(roots, 0);
    if (!added)
        *reason = "the root store refused the certificate: error " + std::to_string(error);
    return added != FALSE;
}

int RemoveTestAuthorities()
{
    HCERTSTORE roots = OpenRoots();
    if (!roots)
        return -1;
    // Found first, deleted after: a search that goes on from a deleted
    // certificate never ends on Wine.
    std::vector<PCCERT_CONTEXT> found;
    PCCERT_CONTEXT cert = nullptr;
    while ((cert = CertFindCertificateInStore(roots, X509_ASN_ENCODING, 0, CERT_FIND_SUBJECT_STR_A, kAuthorityName,
                                              cert)) != nullptr)
        found.push_back(CertDuplicateCertificateContext(cert));
    int removed = 0;
    for (PCCERT_CONTEXT doomed : found)
        removed += CertDeleteCertificateFromStore(doomed) ? 1 : 0; // frees `doomed` either way
    CertCloseStore(roots, 0);
    return removed;
}

} // namespace test
} // namespace nexil
