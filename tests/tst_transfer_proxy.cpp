// Proxies: PROXY's reading of an address, the sentences when a proxy fails,
// and FTP, SFTP and CHECK through microsocks and tinyproxy on loopback.
#include "proxy_processes.h"
#include "ssh_server_process.h"
#include "terminal_check.h"
#include "transfer_run.h"

#include "text/protocol/ftp_reply.h"
#include "text/protocol_line.h"
#include "text/proxy_failure_text.h"

#include <QTest>

#include <map>

class TestTransferProxy : public QObject, private PlainServerFixture
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();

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

    void getAndPutThroughEachProxy_data();
    void getAndPutThroughEachProxy();
    void proxyFailuresNameTheProxy();
    void sftpThroughSocks();
    void checkThroughSocks();
    void terminalCheckThroughProxy();

private:
    // GET and PUT of a file through whatever proxy `transfer` has; the log.
    QStringList getAndPut(CurlTransfer &transfer);

    SftpServerProcess m_sftp;
    QTemporaryDir m_sftpRoot;
};

void TestTransferProxy::initTestCase()
{
    QVERIFY2(startServer(), "the FTP server did not start (python3-pyftpdlib?)");
    QVERIFY2(m_sftp.start(m_sftpRoot.path(), TestUser, TestPassword),
             "the SFTP server did not start (python3-asyncssh?)");
    static QTemporaryDir home; // no operator's known_hosts, keys or agent
    qputenv("HOME", home.path().toUtf8());
    qunsetenv("SSH_AUTH_SOCK");
}

void TestTransferProxy::init()
{
    renewLocalFolder();
}

void TestTransferProxy::readsAddresses_data()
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

void TestTransferProxy::readsAddresses()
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

void TestTransferProxy::refusesAddresses_data()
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

void TestTransferProxy::refusesAddresses()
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
    // The console refuses it in the error state (the command grammar
    // refuses a control character first); the proxy stays as it was.
    if (url.contains('\t'))
        return;
    auto transfer = connectedTransfer();
    const Outcome refused = run(*transfer, "PROXY " + url);
    QVERIFY(!refused.ok);
    QCOMPARE(refused.states.last(), TransferState::Error);
    QVERIFY(!refused.shows("Secret1"));
    QVERIFY(run(*transfer, "PROXY").shows(noProxyText()));
}

void TestTransferProxy::picksTheEnvironmentsProxy_data()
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

void TestTransferProxy::picksTheEnvironmentsProxy()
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

void TestTransferProxy::saysWhenTheProxyFailed_data()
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

void TestTransferProxy::saysWhenTheProxyFailed()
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

void TestTransferProxy::readsThePassivePort_data()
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

void TestTransferProxy::readsThePassivePort()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(int, port);
    QCOMPARE(passivePort(FtpReply{code, text}).value_or(0), port);
}

void TestTransferProxy::keepsTheTunnelOutOfTheConversation()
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

QStringList TestTransferProxy::getAndPut(CurlTransfer &transfer)
{
    const QByteArray data = QByteArray("through the proxy ").repeated(20000);
    [&] {
        QVERIFY(writeFile(serverPath("down.bin"), data));
        QVERIFY(writeFile(localFile("up.bin"), data));
    }();
    const Outcome got = run(transfer, "GET down.bin " + localFile("down.bin"));
    const Outcome put = run(transfer, "PUT " + localFile("up.bin") + " up.bin");
    [&] {
        QVERIFY2(got.ok, qPrintable(got.info));
        QVERIFY2(put.ok, qPrintable(put.info));
        QCOMPARE(readFile(localFile("down.bin")), data);
        QCOMPARE(readFile(serverPath("up.bin")), data);
    }();
    return got.protocol + got.infos + put.protocol + put.infos;
}

void TestTransferProxy::getAndPutThroughEachProxy_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("user");
    QTest::newRow("socks5") << "socks5"
                            << "";
    QTest::newRow("socks5 with login") << "socks5"
                                       << "alice";
    QTest::newRow("socks5h") << "socks5h"
                             << "";
    QTest::newRow("http") << "http"
                          << "";
    QTest::newRow("http with login") << "http"
                                     << "alice";
}

void TestTransferProxy::getAndPutThroughEachProxy()
{
    QFETCH(QString, kind);
    QFETCH(QString, user);
    const QString proxyPassword = QStringLiteral("Prx7pw9");
    MicrosocksProcess socks;
    TinyproxyProcess http;
    const bool tunnel = kind == QLatin1String("http");
    QVERIFY(tunnel ? http.start(user.isEmpty() ? QString() : user + ' ' + proxyPassword)
                   : socks.start(user, proxyPassword));
    const QString login = user.isEmpty() ? QString() : user + ':' + proxyPassword + '@';
    const QString proxyUrl = kind + "://" + login + (tunnel ? http.address() : socks.address());

    // A login made directly is not the route through the proxy.
    auto transfer = connectedTransfer();
    QVERIFY(run(*transfer, "PWD").ok);
    const Outcome set = run(*transfer, "PROXY " + proxyUrl);
    QVERIFY2(set.ok, qPrintable(set.info));
    const ProxyAddress proxy = parseProxyAddress(proxyUrl);
    QVERIFY(run(*transfer, "PROXY").shows(proxyInUseText(proxy)));
    const QStringList lines = getAndPut(*transfer);
    const QString log = lines.join('\n');
    QVERIFY2(
        log.contains(
            QStringLiteral("Connecting to %1 through %2").arg(m_server.address(), proxy.route())),
        qPrintable(log));
    QVERIFY2(log.contains(QRegularExpression(
                 QStringLiteral("Data connection to 127\\.0\\.0\\.1:\\d+ through %1")
                     .arg(QRegularExpression::escape(proxy.route())))),
             qPrintable(log));
    QVERIFY(!log.contains(proxyPassword) && !log.contains(TestPassword));

    const QString proxyLog = tunnel ? http.log() : socks.log();
    const QString serverPort = QString::number(m_server.port());
    if (tunnel) {
        // The control connection and a data connection per command, all tunnelled.
        QVERIFY2(proxyLog.count(QStringLiteral("): CONNECT 127.0.0.1:")) >= 3,
                 qPrintable(proxyLog));
        QVERIFY2(proxyLog.contains(QStringLiteral("): CONNECT 127.0.0.1:") + serverPort),
                 qPrintable(proxyLog));
        QVERIFY2(!proxyLog.contains(QLatin1String("): GET ")), qPrintable(proxyLog));
    } else {
        QVERIFY2(proxyLog.contains(QStringLiteral("connected to 127.0.0.1:") + serverPort),
                 qPrintable(proxyLog));
        QVERIFY2(proxyLog.count(QStringLiteral("connected to")) >= 3, qPrintable(proxyLog));
    }
    QVERIFY(!proxyLog.contains(TestPassword));

    // PROXY OFF: straight to the server again, on a login of its own.
    const QString opened = tunnel ? QStringLiteral("): CONNECT ") : QStringLiteral("connected to");
    QVERIFY(run(*transfer, "PROXY OFF").ok);
    const qsizetype before = (tunnel ? http.log() : socks.log()).count(opened);
    QVERIFY(run(*transfer, "PWD").ok);
    QTest::qWait(100);
    QCOMPARE((tunnel ? http.log() : socks.log()).count(opened), before);
}

void TestTransferProxy::proxyFailuresNameTheProxy()
{
    MicrosocksProcess socks;
    QVERIFY(socks.start(QStringLiteral("alice"), QStringLiteral("Prx7pw9")));
    TinyproxyProcess http;
    QVERIFY(http.start());
    QTcpServer closed; // a port nothing listens on, once this is closed
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const int closedPort = closed.serverPort();
    closed.close();

    auto transfer = connectedTransfer();
    const auto failure = [&](const QString &proxyUrl) {
        [&] { QVERIFY(run(*transfer, "PROXY " + proxyUrl).ok); }();
        const Outcome outcome = run(*transfer, "PWD");
        [&] { QVERIFY(!outcome.ok); }();
        return outcome.info;
    };
    const QString socksAt = QStringLiteral("socks5://alice:Prx7pw9@127.0.0.1:%1").arg(socks.port());
    QVERIFY(failure(QStringLiteral("socks5://alice:Wrong1@127.0.0.1:%1").arg(socks.port()))
                .startsWith("The proxy login was refused by the SOCKS5 proxy"));
    QCOMPARE(failure(QStringLiteral("socks5://127.0.0.1:%1").arg(closedPort)),
             QStringLiteral("Nothing accepts connections on the SOCKS5 proxy 127.0.0.1:%1: the "
                            "proxy is not running, or it listens on another port")
                 .arg(closedPort));
    transfer->setURL(QStringLiteral("ftp://127.0.0.1:%1").arg(closedPort));
    const QString target = QStringLiteral("127.0.0.1:%1").arg(closedPort);
    QVERIFY2(failure(socksAt).startsWith(
                 QStringLiteral("The SOCKS5 proxy 127.0.0.1:%1 refused the connection to %2")
                     .arg(socks.port())
                     .arg(target)),
             qPrintable(transfer->ResponseInfo()));
    TinyproxyProcess guarded;
    QVERIFY(guarded.start(QStringLiteral("alice Prx7pw9")));
    QVERIFY(failure(QStringLiteral("http://127.0.0.1:%1").arg(guarded.port()))
                .contains(QLatin1String("wants a login (407)")));
    const QString tunnelled = failure(QStringLiteral("http://127.0.0.1:%1").arg(http.port()));
    QVERIFY2(tunnelled.startsWith(
                 QStringLiteral("The HTTP proxy 127.0.0.1:%1 (CONNECT tunnel) refused the "
                                "connection to %2")
                     .arg(http.port())
                     .arg(target)),
             qPrintable(tunnelled));
}

void TestTransferProxy::sftpThroughSocks()
{
    MicrosocksProcess socks;
    QVERIFY(socks.start());
    QVERIFY(writeFile(m_sftpRoot.filePath("listed.txt"), "hello"));
    auto transfer = sftpTransferTo(m_sftp.port(), TestUser, TestPassword);
    transfer->setProxy(
        parseProxyAddress(QStringLiteral("socks5h://127.0.0.1:%1").arg(socks.port())));
    const Outcome listed = run(*transfer, "DIR", {true}); // trusts the host key
    QVERIFY2(listed.ok, qPrintable(listed.info));
    QVERIFY(listed.shows(
        QStringLiteral("Connecting to 127.0.0.1:%1 through the SOCKS5 proxy").arg(m_sftp.port())));
    QVERIFY2(socks.log().contains(QStringLiteral("connected to 127.0.0.1:%1").arg(m_sftp.port())),
             qPrintable(socks.log()));
    QVERIFY(transfer->GetChunk(4096).contains("listed.txt"));
}

void TestTransferProxy::checkThroughSocks()
{
    MicrosocksProcess socks;
    QVERIFY(socks.start());
    auto transfer = connectedTransfer();
    const ProxyAddress proxy =
        parseProxyAddress(QStringLiteral("socks5://127.0.0.1:%1").arg(socks.port()));
    transfer->setProxy(proxy);
    QList<SiteCheckStep> steps;
    connect(transfer.get(), &TransferComponent::siteCheckStep, this,
            [&](const SiteCheckStep &step) { steps << step; });
    const Outcome checked = run(*transfer, "CHECK");
    QVERIFY2(!steps.isEmpty(), qPrintable(checked.info));
    for (const SiteCheckStep &step : std::as_const(steps)) {
        QVERIFY2(step.outcome.result != SiteCheckResult::Fail, qPrintable(step.outcome.detail));
        if (step.id == SiteCheckStepId::ActiveMode)
            QCOMPARE(step.outcome.detail, activeModeThroughProxyText(proxy));
    }
    QVERIFY2(socks.log().count(QStringLiteral("connected to 127.0.0.1:")) >= 3,
             qPrintable(socks.log()));
    QVERIFY(!checked.shows(TestPassword));
}

void TestTransferProxy::terminalCheckThroughProxy()
{
    TinyproxyProcess http;
    QVERIFY(http.start(QStringLiteral("alice Prx7pw9")));
    const QString url = QStringLiteral("ftp://%1@%2").arg(TestUser, m_server.address());
    const TerminalRun run = checkInTerminal(
        url, {"--proxy", QStringLiteral("http://alice:Prx7pw9@127.0.0.1:%1").arg(http.port())});
    QVERIFY2(run.status == 0 || run.status == 1, run.out + run.err);
    QVERIFY2(http.log().contains(QStringLiteral("): CONNECT ") + m_server.address()),
             qPrintable(http.log()));
    QVERIFY(!(run.out + run.err).contains("Prx7pw9"));

    const TerminalRun refused = checkInTerminal(url, {"--proxy", "socks5://alice:Prx7pw9@:1080"});
    QCOMPARE(refused.status, 3);
    QVERIFY2(refused.err.contains("names no host") && !refused.err.contains("Prx7pw9"),
             refused.err.constData());
}

QTEST_GUILESS_MAIN(TestTransferProxy)
#include "tst_transfer_proxy.moc"
