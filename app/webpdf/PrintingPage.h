#pragma once

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>

class QByteArray;
class QPageLayout;
class QWebEnginePage;
class QWebEngineProfile;

// An off-screen web page in a private profile of its own that keeps nothing on disk.
// QtWebEngine 6.4 ends the process when a page is destroyed, or stopped, while it
// prints to PDF: a page let go while it prints stays until its print has ended (its
// answer came, or its renderer process ended), and goes then. The engine's own
// shutdown, with the application's, destroys every page that is left, printing or not.
class PrintingPage final : public QObject
{
    Q_OBJECT
public:
    PrintingPage();
    ~PrintingPage() override;

    QWebEnginePage &page() { return *m_page; }
    // As QWebEnginePage::printToPdf; `printed` gets the PDF.
    void printToPdf(std::function<void(const QByteArray &pdf)> printed, const QPageLayout &layout);
    // Destroys the page now, or once its print has ended. Nothing may use it after.
    void letGo();

    // Runs the event loop, the user's input left waiting, until no page prints and
    // every page let go has gone, for at most `bound`. True when none prints then:
    // the web engine may shut down.
    static bool waitForPrintsToEnd(std::chrono::milliseconds bound);

private:
    void printEnded();

    // The page is destroyed before its profile.
    std::unique_ptr<QWebEngineProfile> m_profile;
    std::unique_ptr<QWebEnginePage> m_page;
    bool m_printing = false;
    bool m_letGo = false;
};
