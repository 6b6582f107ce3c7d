// The program's end once its own work is written: a teardown that never ends is cut off after
// its bound with the program's status, and one that ends is not held up by the bound.
#include <QProcess>
#include <QTest>

class TeardownBoundTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theEndIsBoundedAndKeepsItsStatus_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("status");
        QTest::newRow("a teardown that never ends") << QStringLiteral("hang") << 7;
        QTest::newRow("a teardown that ends") << QStringLiteral("end") << 3;
    }
    void theEndIsBoundedAndKeepsItsStatus() {
        QFETCH(QString, how);
        QFETCH(int, status);
        QProcess probe;
        probe.start(QStringLiteral(TALONBY_TEARDOWN_PROBE), {how});
        // Far within the 60 s a teardown that ends would otherwise wait for the bound.
        const bool ended = probe.waitForFinished(30000);
        if (!ended) probe.kill();
        QVERIFY(ended);
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe.exitCode(), status);
    }
};

QTEST_GUILESS_MAIN(TeardownBoundTest)
#include "tst_teardown_bound.moc"
