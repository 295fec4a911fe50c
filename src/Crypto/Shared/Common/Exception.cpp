#include "Crypto/Shared/Common/Exception.hpp"

#include "mio/base/impl/message_argument.hpp"

namespace Crypto {

bool SSLException::isServerError() const
{
    std::uint32_t const e = static_cast<std::uint32_t>(m_LibraryError);
    auto in = [e](std::uint32_t low, std::uint32_t high) { return e >= low && e <= high; };
    if (e == 0x20000100 || e == 0x20000101 || e == 0x20000200 || e == 0x20000201)
        return false;
    if (in(0x20000300, 0x20000313) && e != 0x2000030D)
        return false;
    if (in(0x20000420, 0x20000423))
        return false;
    if (e == 0x20000504 || in(0x20000512, 0x2000051E))
        return false;
    if (e == 0x20001000 || e == 0x20001010 || in(0x20001020, 0x20001022) || e == 0x20001030 ||
        in(0x20001040, 0x20001049) || e == 0x20001050 || e == 0x20001051 || e == 0x20001060 || e == 0x20001070 ||
        e == 0x20001071 || e == 0x20001080 || e == 0x20001090 || e == 0x20001100 || e == 0x20001101 ||
        in(0x20001111, 0x20001116))
        return false;
    return true;
}

CertificateDoesNotExistException::CertificateDoesNotExistException(unsigned long long certificateId, char const* file,
                                                                   int line) noexcept
    : CertificateAdministrationException("Certificate with ID $certID$ does not exist", CERTIFICATE_DOES_NOT_EXIST,
                                         file, line)
{
    *this << mion::message_argument<unsigned long long>("certID", certificateId);
}

PSEStoreDoesNotExistException::PSEStoreDoesNotExistException(char const* storeName, char const* file, int line) noexcept
    : CertificateAdministrationException("No PSE store entry with name $pseStoreName$ found", PSE_STORE_DOES_NOT_EXIST,
                                         file, line)
{
    *this << mion::msgarg_text("pseStoreName", storeName);
}

PSEStoreDoesNotExistException::PSEStoreDoesNotExistException(unsigned long long storeId, char const* file,
                                                             int line) noexcept
    : CertificateAdministrationException("No PSE store entry with ID $pseStoreID$ found", PSE_STORE_DOES_NOT_EXIST,
                                         file, line)
{
    *this << mion::message_argument<unsigned long long>("pseStoreID", storeId);
}

} // namespace Crypto
