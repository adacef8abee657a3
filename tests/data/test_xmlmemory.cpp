// Who owns the parser's allocator: the library alone leaves pugixml's default in place; a host
// that switches the pool on gets it for every list, also for lists read before the switch.
#include "control/data/AnswerEnvelope.h"
#include "control/data/xmlRecordset.h"
#include "programs/XmlMemoryPool.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <pugixml.hpp>

namespace {

QString rows(int n)
{
    return QStringLiteral("<DATI>") +
           QStringLiteral("<R><COD>A</COD><DES>descrizione</DES></R>").repeated(n) +
           QStringLiteral("</DATI>");
}

} // namespace

// One test: the switch is once per process, so the order of the steps matters.
TEST(XmlMemory, TheLibraryLeavesTheAllocatorToItsHost)
{
    const auto defaultAllocate = pugi::get_memory_allocation_function();
    const auto defaultFree = pugi::get_memory_deallocation_function();

    // Every way the library reads XML, with no host switch: pugixml's functions stay.
    auto before = std::make_unique<xmlRecordset>();
    ASSERT_TRUE(before->Carica(rows(2000)));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("articoli.xml"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(rows(3).toUtf8());
    }
    xmlRecordset fromFile;
    ASSERT_TRUE(fromFile.CaricaFile(path));
    EXPECT_EQ(fromFile.nrRighe(), 3);
    const AnswerEnvelope e = AnswerEnvelope::read(
        "<RISPOSTA><RISULTATO>1</RISULTATO><DATI><R><A>1</A></R></DATI></RISPOSTA>");
    EXPECT_EQ(pugi::get_memory_allocation_function(), defaultAllocate);
    EXPECT_EQ(pugi::get_memory_deallocation_function(), defaultFree);

    // The host's switch: the pool from now on; a document from before is freed correctly, new
    // lists (large and small) read as before.
    kxprog::UseXmlMemoryPool();
    const auto poolAllocate = pugi::get_memory_allocation_function();
    EXPECT_NE(poolAllocate, defaultAllocate);
    kxprog::UseXmlMemoryPool();
    EXPECT_EQ(pugi::get_memory_allocation_function(), poolAllocate) << "a second call does nothing";
    EXPECT_EQ(before->nrRighe(), 2000);
    EXPECT_EQ(before->GetCampo(QStringLiteral("DES")), QStringLiteral("descrizione"));
    before.reset();
    for (int n : {1, 5000, 200000}) {
        xmlRecordset after;
        ASSERT_TRUE(after.Carica(rows(n)));
        EXPECT_EQ(after.nrRighe(), n);
        EXPECT_EQ(after.GetCampo(QStringLiteral("COD")), QStringLiteral("A"));
    }
    ASSERT_TRUE(fromFile.CaricaFile(path));
    EXPECT_EQ(fromFile.nrRighe(), 3);
}
