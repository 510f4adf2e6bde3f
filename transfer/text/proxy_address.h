#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <curl/curl.h>

#include <functional>
#include <optional>

// A proxy every connection of a command goes through, as PROXY, --proxy or
// the environment name it: a SOCKS5 proxy, or an HTTP proxy used as a
// CONNECT tunnel only (never as an HTTP request for an FTP address, which
// would carry the account's password in clear to the proxy).
struct ProxyAddress
{
    enum class Kind {
        Socks5,         // socks5://: names are resolved here
        Socks5Hostname, // socks5h://: names are resolved by the proxy
        HttpTunnel,     // http://: HTTP CONNECT for the control and every data connection
    };
    Kind kind = Kind::Socks5;
    QString host; // as named; an IPv6 address without brackets
    int port = 1080;
    QString user; // empty when the proxy wants no login
    QString password;

    // "socks5h://127.0.0.1:1080", without the login: for libcurl, which is
    // given the login as options of its own.
    QByteArray curlUrl() const;
    // "127.0.0.1:1080", "[::1]:1080".
    QString address() const;
    // The proxy as the operator reads it, the password masked:
    // "socks5://alice:****@127.0.0.1:1080".
    QString shown() const;
    // "the SOCKS5 proxy 127.0.0.1:1080", "the HTTP proxy 127.0.0.1:8888 (CONNECT tunnel)".
    QString route() const;

    bool operator==(const ProxyAddress &other) const
    {
        return kind == other.kind && host == other.host && port == other.port &&
               user == other.user && password == other.password;
    }
    bool operator!=(const ProxyAddress &other) const { return !(*this == other); }
};

// The proxy `url` names; throws std::invalid_argument with a sentence for
// the operator when it names another scheme, no host, a port outside 1 to
// 65535 or a path, or holds a control character. Neither the sentence nor
// anything else shows the password. The port is 1080 unless named, as curl
// has it. Letters of the scheme in any case.
ProxyAddress parseProxyAddress(const QString &url);

// The proxy a site's commands take from the environment when the operator
// has said nothing, as curl reads it: ftp_proxy for ftp:// and ftps://
// sites, all_proxy for them when ftp_proxy is unset and for sftp://; the
// lower-case name before the capital one. An address without a scheme is
// an HTTP proxy, as curl takes it.
struct EnvironmentProxy
{
    QString variable; // "ftp_proxy"
    QString value;

    bool operator==(const EnvironmentProxy &other) const
    {
        return variable == other.variable && value == other.value;
    }
};
std::optional<EnvironmentProxy> environmentProxy(bool ftpSite,
                                                 const std::function<QString(const char *)> &read);

// What PROXY answers, and the log line when a proxy is set or cleared:
// "Proxy: socks5://127.0.0.1:1080 for every connection of the commands that follow".
QString proxyInUseText(const ProxyAddress &proxy);
QString noProxyText();
// The environment's proxies the console starts with, and how to turn them
// off; `ftp` and `other` as environmentProxy() finds them for FTP and SFTP
// sites. Empty when there are none.
QString environmentProxyText(const std::optional<EnvironmentProxy> &ftp,
                             const std::optional<EnvironmentProxy> &other);

// The address a log line names for a connection whose socket opens to
// `socketAddress`: that address itself without a proxy; through one, where
// every socket opens to the proxy, the address behind it and the proxy:
// "127.0.0.1:2121 through the SOCKS5 proxy 127.0.0.1:1080". `target` empty
// when the address behind it is not known.
QString routedAddress(const QString &socketAddress, const QString &target,
                      const std::optional<ProxyAddress> &proxy);

// An FTP active-mode data connection would have to come in from the
// server, which no proxy passes on.
QString activeModeThroughProxyText(const ProxyAddress &proxy);

// libcurl's debug output of an HTTP proxy's CONNECT exchange, which is no
// part of the conversation with the server: the request goes out in one
// piece, its Proxy-Authorization header holding the proxy's password, and
// the proxy's answer comes in line by line up to an empty line.
class ProxyTunnelTalk final
{
public:
    // Whether `data` is part of the exchange; `line` then gets what the log
    // shows of it ("Proxy: CONNECT 127.0.0.1:2121 HTTP/1.1"), or stays
    // empty. Of the request only its first line is shown.
    bool take(curl_infotype type, QByteArrayView data, QString &line);

private:
    enum class Phase { None, Asked, Answering };
    Phase m_phase = Phase::None;
};
