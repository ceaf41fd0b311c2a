"""The page's alert and confirm boxes are the program's own dialogs: titled "Kivo 유튜브 다운로더"
(on the X window), the page's text as their message, the buttons "취소" and "확인" ("확인" alone
for an alert) with "확인" focused, answered with real X input (XTEST): a click on "취소" and
Escape give the page false, a click on "확인" and Enter give it true. Then the confirmation of a
running job's cancel, in a dark dialog window: "취소" leaves the job downloading, "확인" cancels
it."""

import road
from harness import fail, read_trace
from road import Road
from screen import DARK_LIMIT, Picture

CANCEL_QUESTION = "진행 중인 다운로드를 취소하시겠습니까?\n받던 임시 파일은 자동 정리됩니다."
RATE_FIELD = "//input[@placeholder='예: 5']"

opts = road.options()


def body(env, cleanups):
    road.link_system_tools(env)
    media = road.Media(env)
    cleanups.append(media.close)
    save = env.path("home", "저장")
    trace = env.path("trace")
    app = Road(opts, env, [f"--command-trace={trace}", *road.dead_endpoints()])
    cleanups.append(app.close)
    app.main_screen()
    app.use_save_folder(save)

    # The page's own boxes, raised from a timer: WebDriver has answered before the page waits.
    cases = [
        ("alert", "alert", "확인을 누르세요", "Return", ("확인",), None),
        ("confirm, 취소 clicked", "confirm", "하나", "취소", ("취소", "확인"), False),
        ("confirm, 확인 clicked", "confirm", "둘", "확인", ("취소", "확인"), True),
        ("confirm, Escape", "confirm", "셋", "Escape", ("취소", "확인"), False),
        ("confirm, Enter", "confirm", "넷\n두 줄", "Return", ("취소", "확인"), True),
    ]
    for what, kind, message, answer, buttons, expected in cases:
        asked = len(app.dialogs_shown())
        app.js("window.__answer = 'waiting'; const [kind, text] = arguments;"
               "setTimeout(() => { const r = window[kind](text);"
               "                   window.__answer = r === undefined ? null : r; }, 0);",
               kind, message)
        app.answer_dialog(asked, message, answer, buttons, shot=kind + "-dialog")
        got = app.wait(lambda: [a for a in [app.js("return window.__answer;")] if a != "waiting"],
                       f"the page's answer ({what})")[0]
        if got is not expected:
            fail(f"{what}: the page got {got!r}, not {expected!r}")
        print(f"{what}: the page got {got!r}")

    # A running job's cancel: the question the page asks through the program's dialog.
    app.click_button("고급 설정")
    app.type_into(RATE_FIELD, "0.005")
    title = "취소를 물을 영상"
    app.look_up(media.page("slow.html", title, media="clip.mp4"), title)
    app.start_job()
    app.wait(lambda: "% · " in (app.queue_items() + [""])[0], "the job's download progress")

    asked = len(app.dialogs_shown())
    app.x_click("button[title='다운로드 취소']", "the cancel button")
    shown = app.answer_dialog(asked, CANCEL_QUESTION, "취소", shot="cancel-dialog")
    # A dialog of the main window, dark like it.
    if shown["window"]["type"] != "_NET_WM_WINDOW_TYPE_DIALOG":
        fail(f"the question's window is of the type {shown['window']['type']!r}")
    brightness = Picture(shown["shot"]).brightness()
    if brightness >= DARK_LIMIT:
        fail(f"the question is drawn light (brightness {brightness:.0f}): {shown['shot']}")
    print(f"cancel question: a dialog window, dark (brightness {brightness:.0f})")
    item = app.queue_items()[0]
    if "cancel_download" in [w for _, w in read_trace(trace)] or "% · " not in item:
        fail(f"after 취소 the job reads {item!r}")
    print("cancel question, 취소: the job goes on")

    asked = len(app.dialogs_shown())
    app.x_click("button[title='다운로드 취소']", "the cancel button")
    app.answer_dialog(asked, CANCEL_QUESTION, "확인")
    app.wait(lambda: "사용자가 취소함" in app.queue_items()[0], "the job to show 사용자가 취소함",
             timeout=120)
    if "cancel_download" not in [w for _, w in read_trace(trace)]:
        fail("확인 did not reach cancel_download")
    print("cancel question, 확인: the job is cancelled")
    print("e2e dialogs: passed")


road.run(body)
