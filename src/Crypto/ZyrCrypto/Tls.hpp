// The TLS layer of the library. Its entry points carry OpenSSL's names
// (TlsEntry.cpp binds them by assembler label); the work is done here, in
// functions of our own names, over OpenSSL's libssl reached through dlvsym.
#pragma once

#include <cstddef>

#include "Crypto/ZyrCrypto/zyrcrypto.h"

namespace zyr {
namespace tls {

// Declares the internal functions that carry out the TLS calls, kept in a namespace so that their
// mangled symbols cannot collide with OpenSSL's plain C names. Creating functions hand the new
// object back through a pointer-to-pointer, which leaves the int return free for a result code. A
// context comes before a connection, since sslNew takes one, and a connection can be given its
// transport as a pair of BIOs or as a file descriptor. Virtual hosts are attached to a context as
// a callback with its argument.
int ctxNew(ZyrSslCtx** ctx, int version, int type);
int ctxFree(ZyrSslCtx* ctx);
int ctxSetPse(ZyrSslCtx* ctx, char const* name, char const* pin, unsigned int pinLength);
int ctxSetVerifyMode(ZyrSslCtx* ctx, int mode);
int ctxSetCipherSuites(ZyrSslCtx* ctx, char const* suites);
int ctxGetCipherSuites(ZyrSslCtx* ctx, ZyrCipherSuite const** suites, int* count);
int ctxSetVersionFlags(ZyrSslCtx* ctx, unsigned int flags);
int ctxAddServerName(ZyrSslCtx* ctx, int type, char const* name, std::size_t length);
int ctxSetVhosts(ZyrSslCtx* ctx, ZyrVhostsCallback callback, void* argument);
int ctxSetSessionCacheMode(ZyrSslCtx* ctx, int mode);
int ctxSetSessionCacheMaxItems(ZyrSslCtx* ctx, int items);

int vhostsNew(ZyrVhosts** vhosts);
int vhostsFree(ZyrVhosts* vhosts);
int vhostsAdd(ZyrVhosts* vhosts, ZyrSslCtx* ctx);
// Both outputs have the types ctxSetVhosts takes, so they can be handed on to a context; they
// belong together, as the callback is registered with that argument.
int vhostsGetCallback(ZyrVhosts* vhosts, ZyrVhostsCallback* callback, void** argument);
int vhostsSetDefault(ZyrVhosts* vhosts, ZyrSslCtx* ctx);

int apiCleanup();
int apiLastError(int* code);
int apiPrintError(ZyrBio* bio, int flags);

int sslNew(ZyrSsl** ssl, ZyrSslCtx* ctx);
int sslFree(ZyrSsl* ssl);
int sslSetType(ZyrSsl* ssl, int type);
int sslSetBio(ZyrSsl* ssl, ZyrBio* readBio, ZyrBio* writeBio);
int sslSetFd(ZyrSsl* ssl, int fd);
int sslSetVerifyMode(ZyrSsl* ssl, int mode);
int sslCheckLastIo(ZyrSsl* ssl, int rc, int* io);
int sslGetState(ZyrSsl* ssl, int* state);
int sslGetNbioState(ZyrSsl* ssl, int* state);
int sslAccept(ZyrSsl* ssl);
int sslConnect(ZyrSsl* ssl);
int sslDoHandshake(ZyrSsl* ssl);
int sslShutdown(ZyrSsl* ssl, int* state);
int sslRead(ZyrSsl* ssl, void* buffer, int length);
int sslWrite(ZyrSsl* ssl, void const* data, int length);
int sslPending(ZyrSsl* ssl);
int sslGetPeerCertificates(ZyrSsl* ssl, ZyrCertificates** list);
int sslGetCipherSuite(ZyrSsl* ssl, ZyrCipherSuite const** suite);
int cipherSuiteName(ZyrCipherSuite const* suite, char const** name);
int sslCtrl(ZyrSsl* ssl, int command, unsigned long long* length, void* data);
int sslGetSniMatch(ZyrSsl* ssl, int* kind, ZyrSniInfo const** info);
int sslGetVersions(ZyrSsl* ssl, int* used, int* client);
// Unlike its neighbours it returns the object itself, so there is no separate result code to look
// at.
ZyrCertificate* certificateN(ZyrCertificates* list, int n);

int bioNew(ZyrBio** bio, int type);
int bioFree(ZyrBio* bio);
int bioFreeAll(ZyrBio* bio);
int bioSetCloseMode(ZyrBio* bio, int mode);
int bioRead(ZyrBio* bio, void* buffer, int length);
int bioWrite(ZyrBio* bio, void const* data, int length);
int bioPendingRead(ZyrBio* bio, std::size_t* pending);

}  // namespace tls
}  // namespace zyr
