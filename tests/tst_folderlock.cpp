/*
 * Checks the lock that keeps two runs out of one folder, with several lock objects in one process
 * taking the place of several runs. The first TryLock creates the lock file in the folder, a
 * second object gets Busy, and the lock ends with the life of its holder. A folder that cannot
 * take the file gives Failed, not Busy.
 */
#include "scraper/run/folderlock.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace foltrin;
using namespace Qt::StringLiterals;

class TestFolderLock : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void oneRunPerFolder();
    void folderThatCannotBeLocked();
};

void TestFolderLock::oneRunPerFolder() {
    QTemporaryDir dir, other;
    const QString folder = dir.path() + u'/';
    {
        TFolderLock first(folder);
        QCOMPARE(first.TryLock(), TFolderLock::Result::Locked);
        QVERIFY(QFileInfo::exists(folder + u".foltrin.lock"_s));

        // A second open of the lock file is what a second process gets.
        TFolderLock second(folder);
        QCOMPARE(second.TryLock(), TFolderLock::Result::Busy);
        QVERIFY2(second.Message().contains(folder), qPrintable(second.Message()));
        QVERIFY(!second.IsLocked());
        QCOMPARE(second.TryLock(), TFolderLock::Result::Busy); // asking again does not wait

        TFolderLock elsewhere(other.path() + u'/');
        QCOMPARE(elsewhere.TryLock(), TFolderLock::Result::Locked);
    }
    // Released with the object that held it.
    TFolderLock again(folder);
    QCOMPARE(again.TryLock(), TFolderLock::Result::Locked);
}

void TestFolderLock::folderThatCannotBeLocked() {
    QTemporaryDir dir;
    // The folder does not exist, so the lock file cannot be created in it; the message must name a
    // real cause.
    const QString folder = dir.path() + u"/missing/"_s;
    TFolderLock lock(folder);
    QCOMPARE(lock.TryLock(), TFolderLock::Result::Failed);
    QVERIFY2(lock.Message().contains(folder), qPrintable(lock.Message()));
    QVERIFY2(!lock.Message().contains(u"Unknown error"_s), qPrintable(lock.Message()));
}

QTEST_APPLESS_MAIN(TestFolderLock)
#include "tst_folderlock.moc"
