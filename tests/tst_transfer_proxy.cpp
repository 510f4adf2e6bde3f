// Proxies at work: FTP, SFTP, CHECK and the terminal's check through
// microsocks and tinyproxy on loopback, what the proxies saw, and the
// sentences when a proxy fails.
#include "proxy_processes.h"
#include "ssh_server_process.h"
#include "terminal_check.h"
#include "transfer_run.h"

#include <QTest>

class TestTransferProxy : public QObject, private PlainServerFixture
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();

    void refusedAddressLeavesTheProxy();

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

// A refused address ends in the error state, shows no password and leaves
// the proxy as it was.
void TestTransferProxy::refusedAddressLeavesTheProxy()
{
    auto transfer = connectedTransfer();
    const Outcome refused = run(*transfer, "PROXY https://alice:Secret1@proxy.example:443");
    QVERIFY(!refused.ok);
    QCOMPARE(refused.states.last(), TransferState::Error);
    QVERIFY(refused.info.endsWith("nothing was sent.") && !refused.shows("Secret1"));
    QVERIFY(run(*transfer, "PROXY").shows(noProxyText()));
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
    // Nor as an HTTP proxy's login header carries it.
    QVERIFY(!log.contains(QString::fromLatin1((user + ':' + proxyPassword).toUtf8().toBase64())));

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
    auto socks = std::make_unique<MicrosocksProcess>();
    QVERIFY(socks->start());
    auto transfer = connectedTransfer();
    const ProxyAddress proxy = parseProxyAddress("socks5://" + socks->address());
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
        if (step.id == SiteCheckStepId::Connection)
            QVERIFY(step.outcome.detail.contains(" through " + proxy.route()));
    }
    QVERIFY2(socks->log().count(QStringLiteral("connected to 127.0.0.1:")) >= 3,
             qPrintable(socks->log()));
    QVERIFY(!checked.shows(TestPassword));

    // With the proxy gone, the connection step says it was the proxy.
    socks.reset();
    steps.clear();
    QVERIFY(!run(*transfer, "CHECK").ok);
    const auto connection = std::find_if(steps.begin(), steps.end(), [](auto &step) {
        return step.id == SiteCheckStepId::Connection;
    });
    QVERIFY(connection != steps.end());
    QCOMPARE(connection->outcome.result, SiteCheckResult::Fail);
    QVERIFY2(
        connection->outcome.detail.startsWith("Nothing accepts connections on " + proxy.route()),
        qPrintable(connection->outcome.detail));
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
