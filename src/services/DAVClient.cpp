/*
 * Keeps one backup file on a WebDAV server. backup and recovery check the file name, create the
 * folder, then hand over to writeFile or readFile, which describe each request as a Call. exchange
 * sends a Call and answers a login challenge; expect adds a list of accepted statuses and throws
 * DAVError for the rest. All of them share one Connection, which holds the HTTP client, the
 * account and the authentication scheme learnt so far. Each running coroutine owns a share of it,
 * so a request can outlast the DAVClient that began it.
 */
#include "services/DAVClient.h"

#include "model/CommonPrint.h"
#include "model/Detach.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <algorithm>
#include <stdexcept>
#include <vector>

using namespace Qt::StringLiterals;

namespace orv {

namespace {

const QString kFolder = u"Tarnvik"_s;

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    // An address without a port gets its scheme's default, so an https address with port 443
    // written out equals one without it.
    auto port = [](const QUrl& u) { return u.port(u.scheme() == u"https" ? 443 : 80); };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
           && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && port(a) == port(b);
}

QByteArray md5Hex(const QByteArray& text)
{
    return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex();
}

// One challenge of a WWW-Authenticate header: its scheme and parameters.
struct Challenge {
    QByteArray scheme;
    QList<std::pair<QByteArray, QByteArray>> params;

    // Parameter names are compared without regard to case. An absent parameter and an empty one
    // both give an empty value.
    QByteArray param(QByteArrayView name) const
    {
        for (const auto& [k, v] : params)
            if (k.compare(name, Qt::CaseInsensitive) == 0)
                return v;
        return {};
    }
};

// Parses `Scheme k=v, k="quoted, value", …`; a header may hold several challenges.
QList<Challenge> parseChallenges(const QByteArray& header)
{
    // Traced on `Digest realm="a, b", qop=auth`: "Digest" is not followed by "=", so it opens a
    // challenge; "realm" and "qop" are, so they become its parameters, and the comma inside the
    // quotes stays in the value.
    QList<Challenge> out;
    qsizetype i = 0;
    const qsizetype n = header.size();
    auto skipSpace = [&] {
        // Commas count as space because they separate both parameters and whole challenges; only
        // the "=" after a token tells the two apart.
        while (i < n && (header[i] == ' ' || header[i] == '\t' || header[i] == ','))
            ++i;
    };
    while (true) {
        skipSpace();
        if (i >= n)
            break;
        qsizetype start = i;
        while (i < n && header[i] != ' ' && header[i] != '=' && header[i] != ',')
            ++i;
        QByteArray token = header.mid(start, i - start);
        while (i < n && header[i] == ' ')
            ++i;
        if (i < n && header[i] == '=' && !out.isEmpty()) {
            // A parameter of the current challenge.
            ++i;
            while (i < n && header[i] == ' ')
                ++i;
            QByteArray value;
            if (i < n && header[i] == '"') {
                ++i;
                while (i < n && header[i] != '"') {
                    // The backslash is dropped and the next character taken as it is, so an
                    // escaped quote does not end the value.
                    if (header[i] == '\\' && i + 1 < n)
                        ++i;
                    value += header[i++];
                }
                // Steps over the closing quote. If the quote was never closed, the index ends one
                // past the size, which the `i >= n` test above still catches.
                ++i;
            } else {
                start = i;
                while (i < n && header[i] != ',')
                    ++i;
                value = header.mid(start, i - start).trimmed();
            }
            out.last().params.append({token.trimmed(), value});
        } else if (!token.isEmpty()) {
            out.append(Challenge{token, {}});
        } else {
            // Reached when the header begins with a stray "=": without this step the loop would
            // stay on it forever.
            ++i;
        }
    }
    return out;
}

QByteArray quoted(const QByteArray& value)
{
    // Backslashes go first; the other way round, those added before the quotes would be doubled
    // themselves.
    QByteArray escaped = value;
    escaped.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + escaped + '"';
}

} // namespace

// Method and path are filled in by one arg() call, so a "%3" inside either is not taken for a
// placeholder. The whole response is kept for whoever catches the error.
DAVError::DAVError(const QByteArray& m, const QString& p, const HttpResponse& r)
    : std::runtime_error(u"The WebDAV server answered %1 to %2 %3"_s.arg(r.status).arg(QString::fromLatin1(m), p)
                             .toStdString())
    , method(m)
    , path(p)
    , response(r)
{
}

// State shared by all requests of one client. The scheme starts as none, adopt() sets it from a
// 401, and authorization() then builds headers from it.
struct DAVClient::Connection {
    HttpClient client;
    QString base;
    QByteArray user;
    QByteArray password;

    enum class Scheme { none, basic, digest };
    Scheme scheme = Scheme::none;
    Challenge digest;
    quint32 nonceCount = 0;

    // Joined to the base with one slash; each segment encoded, so a "#" or "?" in a file name
    // stays part of the name.
    QUrl url(const QString& path) const
    {
        QString relative;
        const QStringList segments = path.split(u'/', Qt::SkipEmptyParts);
        // With a base ending in "/dav/", the path "/Tarnvik/a#b.zip" gives
        // "/dav/Tarnvik/a%23b.zip". Empty segments vanish, so a leading slash does not double the
        // one in the base.
        for (const QString& segment : segments) {
            if (!relative.isEmpty())
                relative += u'/';
            relative += QString::fromLatin1(QUrl::toPercentEncoding(segment));
        }
        // The split loses the trailing slash that marks a collection, so it is put back. An empty
        // path or "/" gives the base alone, which already ends in one.
        if (path.endsWith(u'/') && !relative.isEmpty())
            relative += u'/';
        return QUrl(base + relative);
    }

    // Gives an empty value while no scheme is known. Call it once for each request sent, because
    // every Digest header uses up a nonce count.
    QByteArray authorization(const QByteArray& method, const QUrl& url)
    {
        if (scheme == Scheme::basic)
        {
            const QByteArray pair = user + ':' + password;
            return "Basic " + pair.toBase64();
        }
        if (scheme != Scheme::digest)
            return {};
        const QByteArray realm = digest.param("realm");
        const QByteArray nonce = digest.param("nonce");
        const QByteArray opaque = digest.param("opaque");
        const QByteArray algorithm = digest.param("algorithm");
        const bool auth = digest.param("qop").split(',').contains("auth")
                          || digest.param("qop").trimmed().split(',').contains("auth");
        // Only path and query, as in the request line: the server hashes the same text, so any
        // difference would make the response value wrong.
        QByteArray uri = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
        if (uri.isEmpty())
            uri = "/";
        const QByteArray cnonce = QByteArray::number(QRandomGenerator::system()->generate64(), 16);
        // Eight hex digits, counted up before use: the first request on a nonce sends 00000001,
        // the sixteenth 00000010. A server may refuse a count it has already seen with that nonce.
        const QByteArray nc = QByteArray::number(++nonceCount, 16).rightJustified(8, '0');
        QByteArray ha1 = md5Hex(user + ':' + realm + ':' + password);
        // The session variant mixes both nonces into the first hash, so it must use the same
        // cnonce that is sent below.
        if (algorithm.compare("MD5-sess", Qt::CaseInsensitive) == 0)
            ha1 = md5Hex(ha1 + ':' + nonce + ':' + cnonce);
        const QByteArray ha2 = md5Hex(method + ':' + uri);
        // With qop the hash also covers the count and the client nonce, and the header must then
        // carry both; that is why the same flag decides here and at the end.
        const QByteArray response = auth ? md5Hex(ha1 + ':' + nonce + ':' + nc + ':' + cnonce + ":auth:" + ha2)
                                         : md5Hex(ha1 + ':' + nonce + ':' + ha2);
        QByteArray out = "Digest username=" + quoted(user) + ", realm=" + quoted(realm) + ", nonce=" + quoted(nonce)
                         + ", uri=" + quoted(uri) + ", response=" + quoted(response);
        // Repeated only if the server named one, and without quotes, unlike the other values. The
        // opaque value likewise goes back just as it came.
        if (!algorithm.isEmpty())
            out += ", algorithm=" + algorithm;
        if (!opaque.isEmpty())
            out += ", opaque=" + quoted(opaque);
        if (auth)
            out += ", qop=auth, nc=" + nc + ", cnonce=" + quoted(cnonce);
        return out;
    }

    // Adopts the scheme of a 401 answer: Digest when offered, else Basic.
    bool adopt(const HttpResponse& response)
    {
        // All challenges are gathered before choosing, so Digest wins even when Basic is listed
        // first. Of several usable ones of a kind, the last is kept.
        std::optional<Challenge> basic, md5;
        for (const auto& [name, value] : response.headers) {
            if (name.compare("www-authenticate", Qt::CaseInsensitive) != 0)
                continue;
            for (const auto& challenge : parseChallenges(value)) {
                if (challenge.scheme.compare("Digest", Qt::CaseInsensitive) == 0) {
                    const QByteArray algorithm = challenge.param("algorithm");
                    // A missing algorithm means MD5. A Digest challenge with another one, such as
                    // SHA-256, is passed over because authorization() cannot compute it.
                    if (algorithm.isEmpty() || algorithm.compare("MD5", Qt::CaseInsensitive) == 0
                        || algorithm.compare("MD5-sess", Qt::CaseInsensitive) == 0)
                        md5 = challenge;
                } else if (challenge.scheme.compare("Basic", Qt::CaseInsensitive) == 0) {
                    basic = challenge;
                }
            }
        }
        if (md5) {
            scheme = Scheme::digest;
            digest = *md5;
            // The count belongs to the nonce, so a new challenge starts it again.
            nonceCount = 0;
            return true;
        }
        if (basic) {
            scheme = Scheme::basic;
            return true;
        }
        // Nothing usable was offered: the scheme stays as it was, and exchange returns the 401 to
        // its caller.
        return false;
    }
};

namespace {

using Connection = DAVClient::Connection;

struct Call {
    QByteArray method;
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    bool withCredentials = true;
};

// One request; on a 401 challenge the scheme it names is adopted and the request repeated once.
QCoro::Task<HttpResponse> exchange(const std::shared_ptr<Connection>& connectionArgument, const Call& callArgument)
{
    // Copies taken before the first wait: the caller's objects may be gone when the coroutine
    // resumes, and the shared pointer keeps the connection alive until then.
    const std::shared_ptr<Connection> connection = connectionArgument;
    const Call call = callArgument;
    HttpRequest request{.method = call.method,
                        .path = call.url.toString(QUrl::FullyEncoded),
                        .headers = call.headers,
                        .body = call.body,
                        .acceptAllStatuses = true,
                        .plainText = true};
    // Redirects come back as ordinary answers, so that readFile can decide whether the credentials
    // may go along.
    request.followRedirects = false;
    // Noted before sending, because the ping or another request on this connection may adopt a
    // scheme while this one waits.
    const bool sentWithout = connection->scheme == Connection::Scheme::none;
    if (call.withCredentials && !sentWithout)
        request.setHeader("Authorization", connection->authorization(call.method, call.url));
    QCoro::Task<HttpResponse> sending = connection->client.fetch(request);
    HttpResponse response = co_await sending;
    // A stale Digest nonce is answered with a fresh challenge: that is worth one more try too.
    const bool retry = call.withCredentials && response.status == 401
                       && (sentWithout || connection->scheme == Connection::Scheme::digest);
    // With Basic already sent, a 401 means the account was refused and the same header would
    // change nothing, so only a first challenge or a Digest one leads here. The second answer is
    // final, even if it is another 401.
    if (retry && connection->adopt(response)) {
        request.setHeader("Authorization", connection->authorization(call.method, call.url));
        QCoro::Task<HttpResponse> resending = connection->client.fetch(request);
        response = co_await resending;
    }
    co_return response;
}

// The path serves only the error text; the request goes to the URL in the call.
QCoro::Task<HttpResponse> expect(const std::shared_ptr<Connection>& connectionArgument, const Call& callArgument,
                                 const QString& pathArgument, const std::vector<int>& statusesArgument)
{
    const std::shared_ptr<Connection> connection = connectionArgument;
    const Call call = callArgument;
    const QString path = pathArgument;
    const std::vector<int> statuses = statusesArgument;
    QCoro::Task<HttpResponse> exchanging = exchange(connection, call);
    HttpResponse response = co_await exchanging;
    if (std::find(statuses.begin(), statuses.end(), response.status) == statuses.end())
        throw DAVError(call.method, path, response);
    co_return response;
}

Call options(const Connection& c, const QString& path)
{
    return Call{.method = "OPTIONS", .url = c.url(path), .headers = {{"depth", "0"}}};
}

Call mkcol(const Connection& c, const QString& path)
{
    return Call{.method = "MKCOL", .url = c.url(path)};
}

// "/Tarnvik/" on the server; an existing one answers 405.
QCoro::Task<> createFolder(const std::shared_ptr<Connection>& connectionArgument)
{
    const std::shared_ptr<Connection> connection = connectionArgument;
    const QString path = u"/"_s + kFolder + u"/"_s;
    const Call call = mkcol(*connection, path);
    // 201 is a newly made folder, 405 one that was already there; both let the backup go on.
    const std::vector<int> ok{201, 405};
    QCoro::Task<HttpResponse> making = expect(connection, call, path, ok);
    co_await making;
}

QCoro::Task<> writeFile(const std::shared_ptr<Connection>& connectionArgument, const QString& pathArgument,
                        const QByteArray& dataArgument)
{
    const std::shared_ptr<Connection> connection = connectionArgument;
    const QString path = pathArgument;
    const QByteArray data = dataArgument;
    const Call probe = options(*connection, path);
    const std::vector<int> probeOk{200};
    // Asked before the upload, so an unreachable server or a refused account fails here without
    // the archive being sent.
    QCoro::Task<HttpResponse> probing = expect(connection, probe, path, probeOk);
    co_await probing;

    // The parent collection; on 409 its ancestors are missing and are made one level at a time.
    const QString parent = path.left(path.lastIndexOf(u'/') + 1);
    // Everything up to and including the last slash: "/Tarnvik/x.zip" gives "/Tarnvik/".
    const Call parentCall = mkcol(*connection, parent);
    // Sent through exchange, not expect, because a 409 has to be handled here and not thrown.
    QCoro::Task<HttpResponse> makingParent = exchange(connection, parentCall);
    const HttpResponse made = co_await makingParent;
    if (made.status == 409) {
        QString level = u"/"_s;
        // MKCOL makes one level only, so "/a/b/" is made as "/a/" and then "/a/b/". Levels that
        // exist answer 405 and are passed.
        for (const auto& segment : parent.split(u'/', Qt::SkipEmptyParts)) {
            level += segment + u"/"_s;
            const Call step = mkcol(*connection, level);
            const std::vector<int> ok{201, 405};
            QCoro::Task<HttpResponse> makingLevel = expect(connection, step, level, ok);
            co_await makingLevel;
        }
    } else if (made.status != 201 && made.status != 405) {
        throw DAVError(parentCall.method, parent, made);
    }

    const Call put{.method = "PUT",
                   .url = connection->url(path),
                   .headers = {{"content-length", QByteArray::number(data.size())}},
                   .body = data};
    // A new file usually answers 201 and an overwritten one 204; 200 is accepted as well.
    const std::vector<int> written{200, 201, 204};
    QCoro::Task<HttpResponse> writing = expect(connection, put, path, written);
    co_await writing;
}

QCoro::Task<QByteArray> readFile(const std::shared_ptr<Connection>& connectionArgument, const QString& pathArgument)
{
    const std::shared_ptr<Connection> connection = connectionArgument;
    const QString path = pathArgument;
    const Call probe = options(*connection, path);
    const std::vector<int> probeOk{200};
    QCoro::Task<HttpResponse> probing = expect(connection, probe, path, probeOk);
    co_await probing;

    const Call get{.method = "GET", .url = connection->url(path)};
    QCoro::Task<HttpResponse> getting = exchange(connection, get);
    const HttpResponse response = co_await getting;
    if (response.status == 200)
        co_return response.raw;
    // From here on only a 3xx answer is left, and one without a Location gives nothing to follow,
    // so it is reported as an error too.
    if (response.status < 300 || response.status > 399)
        throw DAVError(get.method, path, response);
    const QByteArray location = response.header("location");
    if (location.isEmpty())
        throw DAVError(get.method, path, response);
    // One hop. Credentials stay with the account's origin; an error page is never an archive.
    const QUrl target = get.url.resolved(QUrl::fromEncoded(location));
    // What was asked for over TLS never comes back in the clear.
    if (get.url.scheme() == u"https" && target.scheme() == u"http")
        throw std::runtime_error(
            u"The WebDAV server redirected the backup to an unencrypted address (%1); it was not followed"_s
                .arg(originOf(target))
                .toStdString());
    // For another origin the flag holds back the Authorization header and also keeps exchange from
    // answering that host's own 401 with the account.
    const Call follow{.method = "GET", .url = target, .withCredentials = sameOrigin(get.url, target)};
    QCoro::Task<HttpResponse> following = exchange(connection, follow);
    const HttpResponse redirected = co_await following;
    // A second redirect ends here as well. The address in the error leaves out user info and
    // query, which can carry access data.
    if (redirected.status != 200)
        throw DAVError(follow.method, target.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery), redirected);
    co_return redirected.raw;
}

QCoro::Task<> ping(const std::shared_ptr<Connection>& connectionArgument, const Completer<bool>& doneArgument)
{
    const std::shared_ptr<Connection> connection = connectionArgument;
    const Completer<bool> done = doneArgument;
    bool reachable = false;
    try {
        // The empty path stands for the base address itself, so the ping does not depend on the
        // backup folder being there.
        const Call call = options(*connection, QString());
        QCoro::Task<HttpResponse> pinging = exchange(connection, call);
        const HttpResponse response = co_await pinging;
        reachable = response.status == 200;
    } catch (const std::exception& e) {
        commonPrint().log(u"WebDAV ping failed: "_s + QString::fromUtf8(e.what()));
    }
    // Completed on both paths: an exception is logged and counts as unreachable, so whoever waits
    // for the ping gets an answer.
    done.complete(reachable);
}

// The account's file name kept a name within the backup folder: only what follows its last
// slash or backslash counts ("../x.zip" is "x.zip"), so no name reaches another folder.
QString fileNameOnly(const QString& name)
{
    // Without any slash both searches give -1, and mid(0) keeps the whole name. With both kinds
    // the later one counts: "a/b\c.zip" becomes "c.zip".
    return name.mid(std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\')) + 1);
}

// "", "." and ".." name no file in the folder: refused before anything is sent.
void checkFileName(const QString& name, const QString& given)
{
    // Tests the shortened name but reports the one the account holds: "backups/" is shortened to
    // an empty name, and the message still shows "backups/".
    if (name.isEmpty() || name == u"." || name == u"..")
        throw std::runtime_error(
            QStringLiteral("The backup file name \"%1\" names no file").arg(given).toStdString());
}

} // namespace

DAVClient::DAVClient(const DAV& dav, Options options)
    : m_connection(std::make_shared<Connection>()), m_fileName(fileNameOnly(dav.fileName)), m_givenName(dav.fileName)
{
    Connection& c = *m_connection;
    // url() appends relative paths directly, so the base must end in a slash.
    c.base = dav.uri.endsWith(u'/') ? dav.uri : dav.uri + u'/';
    c.user = dav.user.toUtf8();
    c.password = dav.password.toUtf8();
    // The client has to be fully set up before the ping at the end, whose task starts running as
    // soon as it is called.
    c.client.setTimeouts(options.timeouts);
    c.client.setProxyDecision(std::move(options.proxyDecision));
    c.client.setMaxBodySize(kMaxArchiveSize);
    c.client.setDefaultHeaders({{"accept-charset", "utf-8"}, {"Content-Type", "text/xml"}});
    // Runs on; the connection lives as long as the ping needs it.
    detach(ping(m_connection, m_ping));
}

DAVClient::~DAVClient() = default;

QString DAVClient::backupFile() const
{
    return u"/"_s + kFolder + u"/"_s + m_fileName;
}

QString DAVClient::baseUrl() const
{
    return m_connection->base;
}

const HttpTimeouts& DAVClient::timeouts() const
{
    return m_connection->client.timeouts();
}

QCoro::Task<bool> DAVClient::backup(const QByteArray& dataArgument)
{
    // Data, connection and path are held locally, so nothing after the first wait touches this
    // object and it may be destroyed while the upload runs.
    const QByteArray data = dataArgument;
    const std::shared_ptr<Connection> connection = m_connection;
    // Thrown inside the coroutine, so the caller meets it when awaiting the task.
    checkFileName(m_fileName, m_givenName);
    const QString path = backupFile();
    QCoro::Task<> creating = createFolder(connection);
    co_await creating;
    QCoro::Task<> writing = writeFile(connection, path, data);
    co_await writing;
    co_return true;
}

QCoro::Task<QByteArray> DAVClient::recovery()
{
    const std::shared_ptr<Connection> connection = m_connection;
    checkFileName(m_fileName, m_givenName);
    const QString path = backupFile();
    // The folder is created before reading too, so on a new account it exists afterwards, while
    // the missing file still surfaces as a DAVError from readFile.
    QCoro::Task<> creating = createFolder(connection);
    co_await creating;
    QCoro::Task<QByteArray> reading = readFile(connection, path);
    co_return co_await reading;
}

} // namespace orv
