#include "app/MainInv.h"
#include "app/QtTranslations.h"
#include "app/WidgetUserInterface.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <deque>
#include <functional>
#include <gtest/gtest.h>

namespace {

// What a person sees in a box. Button texts without their mnemonic marks.
struct SeenBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QString defaultButton;
    QString focused; // the button that takes a key press
    Qt::WindowModality modality = Qt::NonModal;
};

QString shownText(const QAbstractButton* button) {
    return button ? QString(button->text()).remove(u'&') : QString();
}

using Answer = std::function<void(QMessageBox&)>;

// Presses a key where the keyboard is: the box's focus widget.
Answer press(Qt::Key key) {
    return [key](QMessageBox& box) {
        QWidget* target = box.focusWidget() ? box.focusWidget() : &box;
        QTest::keyClick(target, key);
    };
}

Answer click(QMessageBox::StandardButton which) {
    return [which](QMessageBox& box) { box.button(which)->click(); };
}

// Watches for modal message boxes while it lives: notes what each shows, then answers it with
// the next answer given, or Escape once they run out, so that a box nobody expected cannot
// hang the test.
class BoxWatcher {
public:
    explicit BoxWatcher(std::deque<Answer> answers) : mAnswers(std::move(answers)) {
        QObject::connect(&mTimer, &QTimer::timeout, [this] { look(); });
        mTimer.start(10);
    }
    QList<SeenBox> seen;

private:
    void look() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box == mAnswered)
            return;
        mAnswered = box;
        SeenBox s;
        s.caption = box->windowTitle();
        s.text = box->text();
        s.icon = box->icon();
        for (const QAbstractButton* b : box->buttons())
            s.buttons << shownText(b);
        s.defaultButton = shownText(box->defaultButton());
        s.focused = shownText(qobject_cast<QAbstractButton*>(box->focusWidget()));
        s.modality = box->windowModality();
        seen << s;
        Answer answer = press(Qt::Key_Escape);
        if (!mAnswers.empty()) {
            answer = mAnswers.front();
            mAnswers.pop_front();
        }
        answer(*box);
    }

    std::deque<Answer> mAnswers;
    QPointer<QMessageBox> mAnswered;
    QTimer mTimer;
};

// Qt's Spanish texts from beside the program, as the program loads them.
class SpanishBoxes : public ::testing::Test {
protected:
    void SetUp() override {
        mTexts = SpanishQtTexts(QStringLiteral(ZELMA_BINARY_DIR "/bin"));
        ASSERT_TRUE(mTexts) << "translations missing beside the program";
        QApplication::installTranslator(mTexts.get());
    }
    void TearDown() override {
        if (mTexts)
            QApplication::removeTranslator(mTexts.get());
    }

private:
    std::unique_ptr<QTranslator> mTexts;
};

} // namespace

TEST_F(SpanishBoxes, EveryBoxAnswersAsItsFlagsSay) {
    const QStringList yesNo = {u"Sí"_qs, u"No"_qs};
    const QStringList ok = {u"Aceptar"_qs};
    struct Case {
        const char* name;
        unsigned flags;
        Answer answer;
        int expected;
        QMessageBox::Icon icon;
        QStringList buttons;
        QString defaultButton;
    };
    const unsigned send =
        MessageFlags::YesNo | MessageFlags::IconQuestion | MessageFlags::DefaultButton2;
    ASSERT_EQ(send, 0x124u);
    const Case cases[] = {
        {"send confirmation, Enter", send, press(Qt::Key_Return), ButtonId::No,
         QMessageBox::Question, yesNo, u"No"_qs},
        {"send confirmation, keypad Enter", send, press(Qt::Key_Enter), ButtonId::No,
         QMessageBox::Question, yesNo, u"No"_qs},
        {"send confirmation, Escape", send, press(Qt::Key_Escape), ButtonId::No,
         QMessageBox::Question, yesNo, u"No"_qs},
        {"send confirmation, Yes clicked", send, click(QMessageBox::Yes), ButtonId::Yes,
         QMessageBox::Question, yesNo, u"No"_qs},
        {"yes or no with the first button default, Enter", MessageFlags::YesNo,
         press(Qt::Key_Return), ButtonId::Yes, QMessageBox::NoIcon, yesNo, u"Sí"_qs},
        {"notice, Enter", MessageFlags::IconInformation, press(Qt::Key_Return), ButtonId::Ok,
         QMessageBox::Information, ok, u"Aceptar"_qs},
        {"failure, Escape", MessageFlags::IconError, press(Qt::Key_Escape), ButtonId::Ok,
         QMessageBox::Critical, ok, u"Aceptar"_qs},
        {"lost connection", MessageFlags::IconWarning, press(Qt::Key_Return), ButtonId::Ok,
         QMessageBox::Warning, ok, u"Aceptar"_qs},
    };
    for (const Case& c : cases) {
        WidgetUserInterface ui;
        BoxWatcher watcher({c.answer});
        const int answer = ShowMessageBox(ui, u"Línea uno\rLínea dos"_qs, u"Título"_qs, c.flags);
        EXPECT_EQ(answer, c.expected) << c.name;
        ASSERT_EQ(watcher.seen.size(), 1) << c.name;
        const SeenBox& seen = watcher.seen[0];
        EXPECT_EQ(seen.caption, u"Título") << c.name;
        EXPECT_EQ(seen.text, u"Línea uno\nLínea dos") << c.name;
        EXPECT_EQ(seen.icon, c.icon) << c.name;
        EXPECT_EQ(seen.buttons, c.buttons) << c.name;
        EXPECT_EQ(seen.defaultButton, c.defaultButton) << c.name;
        // Windows gives the default button the focus, so Enter and Space answer alike.
        EXPECT_EQ(seen.focused, c.defaultButton) << c.name;
        EXPECT_EQ(seen.modality, Qt::ApplicationModal) << c.name;
    }
}

TEST_F(SpanishBoxes, EnterOnTheSendConfirmationSendsNothing) {
    // The window's own boxes, not a script.
    TfMainInv window(nullptr, [] { return QDate(2024, 5, 17); });
    {
        // The first activation finds no database here and says so; that box is let go.
        BoxWatcher setup({});
        window.show();
        window.FormActivate();
    }
    window.bRepLocal->setEnabled(true);
    // Had Enter answered Yes, the run would go on to the unconnected database and a second
    // box would report it.
    BoxWatcher watcher({press(Qt::Key_Return)});
    window.bRepLocal->click();
    ASSERT_EQ(watcher.seen.size(), 1);
    EXPECT_EQ(watcher.seen[0].caption, u"Enviar inventarios");
    EXPECT_EQ(watcher.seen[0].text, u"¿Desea enviar los documentos marcados?");
    EXPECT_EQ(watcher.seen[0].buttons, (QStringList{u"Sí"_qs, u"No"_qs}));
    EXPECT_EQ(watcher.seen[0].focused, u"No");
}

TEST_F(SpanishBoxes, CalendarsSpeakSpanishWhileDatesKeepTheUsersFormat) {
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    {
        TfMainInv window(nullptr, [] { return QDate(2024, 5, 17); });
        window.show();
        for (QDateEdit* picker : {window.vFecha1, window.vFecha2}) {
            EXPECT_EQ(picker->text(), picker == window.vFecha1 ? u"5/1/24" : u"5/17/24");
            QCalendarWidget* calendar = picker->calendarWidget();
            calendar->setSelectedDate(picker->date());
            EXPECT_EQ(calendar->firstDayOfWeek(), Qt::Sunday); // Spanish as spoken there
            const auto* month =
                calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
            ASSERT_TRUE(month);
            EXPECT_EQ(month->text(), u"mayo");
            // The days' heading, from the first day of the week.
            const auto* days =
                calendar->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
            ASSERT_TRUE(days);
            QStringList heading;
            for (int c = 0; c < 7; ++c)
                heading << days->model()->index(0, c).data().toString();
            EXPECT_EQ(heading.join(u' '), u"dom lun mar mié jue vie sáb");
        }
    }
    QLocale::setDefault(before);
}
