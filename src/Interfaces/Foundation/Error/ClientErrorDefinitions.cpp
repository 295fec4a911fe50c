/*
 * Defines the client's errors as one table, in which each entry ties a name in the VELQOR or
 * Network group to a number and an English message. The VELQOR entries are numbered from 200001 up
 * and cover properties, capture and replay, sessions and the protocol, shared memory, transactions
 * and encryption. The Network entries are numbered from 89001 up and cover host lookup, sockets,
 * SOCKS5 and HTTP proxies and WebSocket. Words between dollar signs, such as $host$, mark the
 * places of values known only when the error is raised.
 */
#include "Interfaces/Foundation/Error/ClientErrorDefinitions.hpp"

// No number occurs twice, but the entries are not in strict numeric order, so look through the
// whole group before taking a new one: 200113 stands between 200109 and 200110. From 89131 to
// 89138 the last digit follows the SOCKS5 reply code, so reply 5, connection refused, is 89135,
// while 89130 carries a code in its text instead. The limits of 255 match the one-byte length
// fields of SOCKS5. Where two placeholders touch, as $sysmsg$$host$ in 89006, the text gives no
// separator, so the value of host has to bring its own.
MION_DEFINE_ERROR(VELQOR, ERR_VELQOR_INVALID_PROPKEY, 200001, "Invalid argument: key is NULL or empty")
MION_DEFINE_ERROR(VELQOR, ERR_VELQOR_CAPTURE_REPLAY_MISSING_FILE_PARAMETER, 200002,
                  "Capture Replay: missing CAPTUREREPLAYTESTNAME property")
MION_DEFINE_ERROR(VELQOR, ERR_VELQOR_CAPTURE_REPLAY_FILE_DNE, 200003, "Capture Replay: file $filename$ does not exist")
MION_DEFINE_ERROR(VELQOR, ERR_VELQOR_CAPTURE_REPLAY_READ_FAIL, 200004, "Capture Replay: error reading binary files")
MION_DEFINE_ERROR(VELQOR, ERR_VELQOR_CAPTURE_REPLAY_WRITE_FAIL, 200005, "Capture Replay: error writing binary files")
MION_DEFINE_ERROR(VELQOR, ERR_VELQOR_CAPTURE_REPLAY_SEND_PACKET_FAIL, 200006,
                  "Capture Replay: generated request packet is incorrect")
MION_DEFINE_ERROR(VELQOR, ERR_VELQOR_CAPTURE_REPLAY_BAD_STATE_ARG, 200007,
                  "Capture Replay: CAPTUREREPLAYSTATE must be one of: (capture, replay)")
MION_DEFINE_ERROR(VELQOR, ERR_VELQOR_CAPTURE_REPLAY_BUFFER_SIZE_FAIL, 200008,
                  "Capture Replay: Packet Size is larger than max buffer size")
MION_DEFINE_ERROR(VELQOR, ERR_VELQOR_CAPTURE_REPLAY_LOGON, 200009,
                  "Capture Replay: a logon cannot be replayed (capture zeroes its AUTHENTICATION parts so that no "
                  "credential is kept in the files, and every connect logs on)")
MION_DEFINE_ERROR(VELQOR, ERR_VELQOR_INVALID_COMMUNICATIONURI, 200100, "Invalid communication URI: $uri$")
MION_DEFINE_ERROR(VELQOR, ERR_VELQOR_SESSION_ALREADY_CONNECTED, 200101, "Session already connected")
MION_DEFINE_ERROR(VELQOR, ERR_VELQOR_SESSION_NOT_CONNECTED, 200102, "Session not connected")
MION_DEFINE_ERROR(VELQOR, ERR_VELQOR_INVALID_SESSIONID, 200103, "Session ID $sessionid$ is not valid")
MION_DEFINE_ERROR(VELQOR, ERR_VELQOR_PROTOCOL_ERROR, 200104, "Protocol error")
MION_DEFINE_ERROR(VELQOR, ERR_VELQOR_TARGET_NOT_ONE_LANDSCAPE, 200105, "Connection targets are not in one landscape")
MION_DEFINE_ERROR(VELQOR, ERR_VELQOR_PROTOCOL_ERROR_AUTHENTICATION, 200106,
                  "Protocol error, invalid authentication packet")
MION_DEFINE_ERROR(VELQOR, ERR_VELQOR_LOGON_CREDENTIAL_MISSING, 200107, "Missing logon credential")
MION_DEFINE_ERROR(VELQOR, ERR_VELQOR_REPLY_TOO_LARGE, 200108,
                  "Server reply packet too large (more than PACKETSIZELIMIT)")
MION_DEFINE_ERROR(VELQOR, ERR_VELQOR_CONNECT_TIMEOUT, 200109, "Connect timeout")
MION_DEFINE_ERROR(VELQOR, ERR_VELQOR_CONNECT_UNANSWERED, 200113,
                  "Connect timeout: the peer accepted and never answered")
MION_DEFINE_ERROR(VELQOR, ERR_VELQOR_CONNECT_NOT_QESA_SERVER, 200110,
                  "Invalid connect reply (server may not be ZYR QESA)")
MION_DEFINE_ERROR(VELQOR, ERR_VELQOR_PACKET_DECOMPRESS_FAILED, 200111, "Internal error: packet decompression failed")
MION_DEFINE_ERROR(VELQOR, ERR_VELQOR_INVALID_REQUESTPACKET, 200112, "Internal error: invalid request packet")
MION_DEFINE_ERROR(VELQOR, ERR_VELQOR_INVALID_SESSION_CONTEXT_CONNID, 200202,
                  "Internal error: InvalidSessionContextConnID assertion")
MION_DEFINE_ERROR(VELQOR, ERR_VELQOR_TRACESHM_CANNOT_OPEN_FILE, 200302,
                  "Cannot open shared memory file $file$, rc=$sysrc$:$sysmsg$")
MION_DEFINE_ERROR(VELQOR, ERR_VELQOR_TRACESHM_ALREADY_ATTACHED, 200303, "Shared memory is already attached")
MION_DEFINE_ERROR(VELQOR, ERR_VELQOR_TRANSACTION_STARTED_ON_OTHER_CONNECTION, 200501,
                  "Write transaction already started on other connection")
MION_DEFINE_ERROR(VELQOR, ERR_VELQOR_NO_TRANSACTION_STARTED, 200502, "Expected started transaction")
MION_DEFINE_ERROR(VELQOR, ERR_VELQOR_NO_PRIMARY_CONNECTION_SET, 200503, "No primary connection set")
MION_DEFINE_ERROR(VELQOR, ERR_VELQOR_NO_XA_TRANSACTION_STARTED, 200504, "Expected started distributed transaction")
MION_DEFINE_ERROR(VELQOR, ERR_VELQOR_CONNECTION_NOT_MEMBER_OF_TRANSACTION, 200505,
                  "Connection $id$ is not member of distributed transaction")
MION_DEFINE_ERROR(VELQOR, ERR_VELQOR_CONNECTION_HINT_ROUTED_IN_TRANSACTION, 200506,
                  "Hint routed connections cannot be members of a distributed transaction")
MION_DEFINE_ERROR(VELQOR, ERR_VELQOR_CSE_SECUDIR_NOT_SET, 200601,
                  "Varben Crypto Provider was not initialized because SECUDIR could not be set")
MION_DEFINE_ERROR(VELQOR, ERR_VELQOR_CSE_CRYPTO_PROVIDER_NOT_INITIALIZED, 200602,
                  "Varben Crypto Provider was not initialized because libzyrcrypto was not found")
MION_DEFINE_ERROR(VELQOR, ERR_VELQOR_CSE_TRANSLATOR_NOT_CREATED, 200603,
                  "Translator was not created due to inability to obtain associated Encryption Information")
MION_DEFINE_ERROR(VELQOR, ERR_VELQOR_CSE_ALTER_TABLE_FAILED, 200604, "Error: $reason$")
MION_DEFINE_ERROR(VELQOR, ERR_VELQOR_CSE_CEK_DECRYPT_FAILED, 200605, "$reason$")
MION_DEFINE_ERROR(VELQOR, ERR_VELQOR_CSE_DATA_ENCRYPTION_DECRYPTION_FAILED_INVALID_KEY, 200606,
                  "The provided Key is NULL or the incorrect size")
MION_DEFINE_ERROR(VELQOR, ERR_VELQOR_CSE_DATA_ENCRYPTION_DECRYPTION_FAILED_INVALID_IV, 200607,
                  "The provided IV is NULL or the incorrect size")
MION_DEFINE_ERROR(VELQOR, ERR_VELQOR_CSE_DATA_ENCRYPTION_DECRYPTION_FAILED_IV_NOT_SUPPORTED, 200608,
                  "The cipher works without an initialization vector")
MION_DEFINE_ERROR(VELQOR, ERR_VELQOR_CSE_DATA_ENCRYPTION_DECRYPTION_FAILED_INVALID_INPUT, 200609,
                  "The cipher input is missing, empty or too long")
MION_DEFINE_ERROR(VELQOR, ERR_VELQOR_CSE_DATA_DECRYPTION_FAILED_BAD_PADDING, 200610,
                  "The final block was not properly padded")
MION_DEFINE_ERROR(VELQOR, ERR_VELQOR_CSE_DATA_DECRYPTION_FAILED_INVALID_NULL_INDICATOR, 200611,
                  "Unexpected byte at null marker position: $nullindicator$")
MION_DEFINE_ERROR(Network, ERR_NETWORK_HOSTNAME_LOOKUP_ERROR, 89001,
                  "Cannot resolve host name '$host$' rc=$gairc$: $gaimsg$")
MION_DEFINE_ERROR(Network, ERR_NETWORK_HOSTNAME_LOOKUP_SYSTEM_ERROR, 89002,
                  "Cannot resolve host name '$host$' rc=$gairc$: $gaimsg$, errno=$errno$: $errnomsg$")
MION_DEFINE_ERROR(Network, ERR_NETWORK_INVALID_REMOTE_ADDRESS, 89005, "Invalid remote address")
MION_DEFINE_ERROR(Network, ERR_NETWORK_SYSTEM_CALL_FAILED, 89006,
                  "System call '$call$' failed, rc=$sysrc$:$sysmsg$$host$")
MION_DEFINE_ERROR(Network, ERR_NETWORK_SOCKET_SHUTDOWN, 89008, "Socket closed by peer")
MION_DEFINE_ERROR(Network, ERR_NETWORK_CONNECT_TIMEOUT, 89009, "Socket connect timeout ($timeout$ ms)")
MION_DEFINE_ERROR(Network, ERR_NETWORK_SOCKET_ABORTED, 89010, "Socket operation aborted by application request")
MION_DEFINE_ERROR(Network, ERR_NETWORK_PROXY_NOTSOCKSV5, 89100,
                  "Connected proxy server '$host$:$port$' is not a SOCKS5 proxy server")
MION_DEFINE_ERROR(Network, ERR_NETWORK_PROXY_AUTH_UNSUPPORTED, 89102,
                  "Proxy server authentication ($mode$): authentication mode is unsupported")
MION_DEFINE_ERROR(Network, ERR_NETWORK_PROXY_QESA_HOSTNAME_TOO_LONG, 89103,
                  "Proxy server connect request: QESA hostname must be 255 characters or shorter")
MION_DEFINE_ERROR(Network, ERR_NETWORK_PROXY_AUTH_USERPASS_REJECT, 89120,
                  "Proxy server authentication (2): incorrect proxy userid/password")
MION_DEFINE_ERROR(Network, ERR_NETWORK_PROXY_AUTH_USERPASS_USERLONG, 89121,
                  "Proxy server authentication (2): proxy userid must be 255 characters or shorter")
MION_DEFINE_ERROR(Network, ERR_NETWORK_PROXY_AUTH_USERPASS_PWDLONG, 89122,
                  "Proxy server authentication (2): proxy password must be 255 characters or shorter")
MION_DEFINE_ERROR(Network, ERR_NETWORK_PROXY_AUTH_ZYRCLOUD_REJECT, 89123,
                  "Proxy server authentication (128): incorrect proxy login token")
MION_DEFINE_ERROR(Network, ERR_NETWORK_PROXY_AUTH_ZYRCLOUD_USERLONG, 89124,
                  "Proxy server authentication (128): proxy login token must be 524288 characters or shorter")
MION_DEFINE_ERROR(Network, ERR_NETWORK_PROXY_AUTH_ZYRCLOUD_PWDLONG, 89125,
                  "Proxy server authentication (128): proxy KLD location ID must be 255 characters or shorter")
MION_DEFINE_ERROR(Network, ERR_NETWORK_PROXY_CONNECT_FAIL, 89130,
                  "Proxy server connect: proxy CONNECT request failed [$proxyrc$]")
MION_DEFINE_ERROR(Network, ERR_NETWORK_PROXY_CONNECT_SOCKSSERVER_FAIL, 89131,
                  "Proxy server connect: general SOCKS server failure")
MION_DEFINE_ERROR(Network, ERR_NETWORK_PROXY_CONNECT_RULESET, 89132,
                  "Proxy server connect: connection not allowed by ruleset")
MION_DEFINE_ERROR(Network, ERR_NETWORK_PROXY_CONNECT_NET_UNREACHABLE, 89133,
                  "Proxy server connect: Network unreachable")
MION_DEFINE_ERROR(Network, ERR_NETWORK_PROXY_CONNECT_HOST_UNREACHABLE, 89134, "Proxy server connect: Host unreachable")
MION_DEFINE_ERROR(Network, ERR_NETWORK_PROXY_CONNECT_CONN_REFUSED, 89135, "Proxy server connect: Connection refused")
MION_DEFINE_ERROR(Network, ERR_NETWORK_PROXY_CONNECT_TTL_EXPIRED, 89136, "Proxy server connect: TTL expired")
MION_DEFINE_ERROR(Network, ERR_NETWORK_PROXY_CONNECT_CMD_UNSUPPORTED, 89137,
                  "Proxy server connect: Command not supported")
MION_DEFINE_ERROR(Network, ERR_NETWORK_PROXY_CONNECT_BAD_ADDRESS_TYPE, 89138,
                  "Proxy server connect: Address type not supported")
MION_DEFINE_ERROR(Network, ERR_NETWORK_WEBSOCKET_ERROR, 89200, "WebSocket error: $msg$")
MION_DEFINE_ERROR(Network, ERR_NETWORK_WEBSOCKET_FAIL_SENDFRAME, 89201, "WebSocket sendFrame error: $msg$ ($rc$)")
MION_DEFINE_ERROR(Network, ERR_NETWORK_WEBSOCKET_FAIL_RECVFRAME, 89202,
                  "WebSocket recvFrame error: missing $size$ bytes from server")
MION_DEFINE_ERROR(Network, ERR_NETWORK_WEBSOCKET_FAIL_DISCONNECT, 89203,
                  "WebSocket $mode$ failed, socket has been disconnected")
MION_DEFINE_ERROR(Network, ERR_NETWORK_HTTP_PROXY_CONNECT_FAIL, 89300,
                  "HTTP proxy server connect: CONNECT request failed [$proxyrc$]")
