// Proxies in words: PROXY's reading of an address and its refusals, the
// environment's proxy, the sentences when a proxy fails, the passive port
// behind a proxied data connection, and an HTTP proxy's tunnel kept out of
// the conversation with the server.
#include "text/protocol/ftp_reply.h"
#include "text/protocol_line.h"
#include "text/proxy_failure_text.h"

#include <QTest>

#include <map>
#include <stdexcept>

class TestProxyText : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readsAddresses_data();
    void readsAddresses();
    void refusesAddresses_data();
    void refusesAddresses();
    void picksTheEnvironmentsProxy_data();
    void picksTheEnvironmentsProxy();
    void saysWhenTheProxyFailed_data();
    void saysWhenTheProxyFailed();
    void readsThePassivePort_data();
    void readsThePassivePort();
    void keepsTheTunnelOutOfTheConversation();
};

void TestProxyText::readsAddresses_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QByteArray>("curl");
    QTest::addColumn<QString>("password");
    QTest::newRow("socks5") << "socks5://127.0.0.1:1081"
                            << "socks5://127.0.0.1:1081" << QByteArray("socks5://127.0.0.1:1081")
                            << "";
    QTest::newRow("default port, any case")
        << "SOCKS5H://proxy.example"
        << "socks5h://proxy.example:1080" << QByteArray("socks5h://proxy.example:1080") << "";
    QTest::newRow("login, IPv6, encoded")
        << "http://alice:s%40cret@[::1]:3128/"
        << "http://alice:****@[::1]:3128" << QByteArray("http://[::1]:3128") << "s@cret";
}

void TestProxyText::readsAddresses()
{
    QFETCH(QString, url);
    QFETCH(QString, shown);
    QFETCH(QByteArray, curl);
    QFETCH(QString, password);
    const ProxyAddress proxy = parseProxyAddress(url);
    QCOMPARE(proxy.shown(), shown);
    QCOMPARE(proxy.curlUrl(), curl);
    QCOMPARE(proxy.password, password);
}

void TestProxyText::refusesAddresses_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("said");
    QTest::newRow("ftp") << "ftp://u:Secret1@127.0.0.1:21"
                         << "it takes socks5://";
    QTest::newRow("socks4") << "socks4://127.0.0.1"
                            << "it takes socks5://";
    QTest::newRow("https") << "https://u:Secret1@proxy:443"
                           << "it takes socks5://";
    QTest::newRow("no scheme") << "127.0.0.1:1080"
                               << "it takes socks5://";
    QTest::newRow("no host") << "socks5://u:Secret1@:1080"
                             << "names no host";
    QTest::newRow("port") << "socks5://u:Secret1@h:70000"
                          << "names a port outside 1 to 65535";
    QTest::newRow("path") << "http://h:8080/x"
                          << "holds more than a host and port";
    QTest::newRow("tab") << "http://h:80\tx"
                         << "holds a control character";
}

void TestProxyText::refusesAddresses()
{
    QFETCH(QString, url);
    QFETCH(QString, said);
    QString sentence;
    try {
        parseProxyAddress(url);
    } catch (const std::invalid_argument &error) {
        sentence = QString::fromUtf8(error.what());
    }
    QVERIFY2(sentence.contains(said) && sentence.endsWith("nothing was sent."),
             qPrintable(sentence));
    QVERIFY2(!sentence.contains("Secret1"), qPrintable(sentence));
}

void TestProxyText::picksTheEnvironmentsProxy_data()
{
    QTest::addColumn<QStringList>("set"); // name=value pairs
    QTest::addColumn<QString>("ftp");     // the variable an FTP site takes, "" none
    QTest::addColumn<QString>("sftp");
    QTest::newRow("none") << QStringList{} << ""
                          << "";
    QTest::newRow("all") << QStringList{"ALL_PROXY=socks5://a"} << "ALL_PROXY"
                         << "ALL_PROXY";
    QTest::newRow("ftp before all")
        << QStringList{"all_proxy=socks5://a", "FTP_PROXY=http://f"} << "FTP_PROXY"
        << "all_proxy";
    QTest::newRow("lower before upper")
        << QStringList{"ftp_proxy=http://f", "FTP_PROXY=http://g"} << "ftp_proxy"
        << "";
}

void TestProxyText::picksTheEnvironmentsProxy()
{
    QFETCH(QStringList, set);
    QFETCH(QString, ftp);
    QFETCH(QString, sftp);
    std::map<QString, QString> environment;
    for (const QString &pair : set)
        environment[pair.section('=', 0, 0)] = pair.section('=', 1);
    const auto read = [&](const char *name) {
        const auto found = environment.find(QLatin1String(name));
        return found == environment.end() ? QString() : found->second;
    };
    QCOMPARE(environmentProxy(true, read).value_or(EnvironmentProxy{}).variable, ftp);
    QCOMPARE(environmentProxy(false, read).value_or(EnvironmentProxy{}).variable, sftp);
}

void TestProxyText::saysWhenTheProxyFailed_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("proxyError");
    QTest::addColumn<int>("connectCode");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("said"); // "" when the server's sentence stands
    QTest::newRow("target refused")
        << int(CURLE_PROXY) << int(CURLPX_REPLY_CONNECTION_REFUSED) << 0 << false
        << "The SOCKS5 proxy 127.0.0.1:1080 refused the connection to "
           "127.0.0.1:2121";
    QTest::newRow("socks login") << int(CURLE_PROXY) << int(CURLPX_USER_REJECTED) << 0 << false
                                 << "The proxy login was refused by the SOCKS5 proxy";
    QTest::newRow("proxy down") << int(CURLE_COULDNT_CONNECT) << 0 << 0 << true
                                << "Nothing accepts connections on the SOCKS5 proxy 127.0.0.1:1080";
    QTest::newRow("connect 403") << int(CURLE_COULDNT_CONNECT) << 0 << 403 << false
                                 << "refused the connection to 127.0.0.1:2121 (it answered "
                                    "CONNECT with 403)";
    QTest::newRow("connect 407") << int(CURLE_COULDNT_CONNECT) << 0 << 407 << false
                                 << "wants a login (407)";
    QTest::newRow("server's login") << int(CURLE_LOGIN_DENIED) << 0 << 200 << false << "";
}

void TestProxyText::saysWhenTheProxyFailed()
{
    QFETCH(int, result);
    QFETCH(int, proxyError);
    QFETCH(int, connectCode);
    QFETCH(bool, refused);
    QFETCH(QString, said);
    ProxyFailureFacts facts;
    facts.result = CURLcode(result);
    facts.proxy = parseProxyAddress("socks5://127.0.0.1:1080");
    facts.server = "127.0.0.1:2121";
    facts.proxyError = proxyError;
    facts.connectCode = connectCode;
    facts.refused = refused;
    const std::optional<QString> sentence = proxyFailureText(facts);
    QCOMPARE(sentence.has_value(), !said.isEmpty());
    if (sentence)
        QVERIFY2(sentence->contains(said), qPrintable(*sentence));
}

void TestProxyText::readsThePassivePort_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("port"); // 0: none
    QTest::newRow("227") << 227 << "227 Entering Passive Mode (127,0,0,1,156,65)." << 40001;
    QTest::newRow("229") << 229 << "229 Entering Extended Passive Mode (|||40123|)" << 40123;
    QTest::newRow("229 other mark") << 229 << "229 ok (!!!21!)" << 21;
    QTest::newRow("227 short") << 227 << "227 (127,0,0,1,156)" << 0;
    QTest::newRow("227 past 255") << 227 << "227 (127,0,0,1,300,1)" << 0;
    QTest::newRow("229 zero") << 229 << "229 (|||0|)" << 0;
    QTest::newRow("other reply") << 200 << "200 (|||40123|)" << 0;
}

void TestProxyText::readsThePassivePort()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(int, port);
    QCOMPARE(passivePort(FtpReply{code, text}).value_or(0), port);
}

void TestProxyText::keepsTheTunnelOutOfTheConversation()
{
    ProxyTunnelTalk talk;
    QString line;
    QVERIFY(talk.take(CURLINFO_HEADER_OUT,
                      "CONNECT 127.0.0.1:21 HTTP/1.1\r\nHost: 127.0.0.1:21\r\n"
                      "Proxy-Authorization: Basic YWxpY2U6U2VjcmV0MQ==\r\n\r\n",
                      line));
    QCOMPARE(line, QStringLiteral("Proxy: CONNECT 127.0.0.1:21 HTTP/1.1"));
    QVERIFY(talk.take(CURLINFO_HEADER_IN, "HTTP/1.1 200 Connection established\r\n", line));
    QVERIFY(talk.take(CURLINFO_HEADER_IN, "Proxy-agent: tinyproxy\r\n", line));
    QVERIFY(talk.take(CURLINFO_HEADER_IN, "\r\n", line));
    QVERIFY(line.isEmpty());
    // The server's greeting is the conversation's again.
    QVERIFY(!talk.take(CURLINFO_HEADER_IN, "220 ready\r\n", line));
    QVERIFY(!talk.take(CURLINFO_HEADER_OUT, "USER tester\r\n", line));
    // Whatever still carries a proxy's login, the log masks it.
    const QString masked = withPasswordMasked(
        "PROXY socks5://alice:Secret1@h:1 and Proxy-Authorization: Basic YWxpY2U6U2VjcmV0MQ==");
    QVERIFY2(!masked.contains("Secret1") && !masked.contains("YWxp"), qPrintable(masked));
    QVERIFY(masked.contains("socks5://alice:****@h:1"));
}

QTEST_GUILESS_MAIN(TestProxyText)
#include "tst_proxy_text.moc"
