// A stand-in for the game client: prints log lines (also to logs/latest.log),
// writes how it was started to fake-game-launch.json in its working folder,
// then runs until it is stopped. It exits at once with the code in
// fake-game-exit-code, and with MOLVARIN_DEMO_GAME_CRASH_AFTER=<seconds> it
// crashes after that long; a non-zero end writes a crash report first.
package net.minecraft.client.main;

import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.text.SimpleDateFormat;
import java.util.Date;
import java.util.List;

public class Main {
  private static String quote(String s) {
    StringBuilder b = new StringBuilder("\"");
    for (char c : s.toCharArray()) {
      if (c == '"' || c == '\\') b.append('\\').append(c);
      else if (c < 0x20) b.append(String.format("\\u%04x", (int) c));
      else b.append(c);
    }
    return b.append('"').toString();
  }

  private static String list(List<String> items) {
    StringBuilder b = new StringBuilder("[");
    for (int i = 0; i < items.size(); i++) b.append(i == 0 ? "" : ",").append(quote(items.get(i)));
    return b.append(']').toString();
  }

  private static String value(String[] args, String name) {
    for (int i = 0; i + 1 < args.length; i++) if (args[i].equals(name)) return args[i + 1];
    return "";
  }

  private static Path latestLog;

  // Like the game: every line to the console and to logs/latest.log.
  private static synchronized void log(String line, boolean error) {
    (error ? System.err : System.out).println(line);
    (error ? System.err : System.out).flush();
    try {
      Files.write(latestLog, (line + "\n").getBytes(StandardCharsets.UTF_8), StandardOpenOption.CREATE,
          StandardOpenOption.APPEND);
    } catch (Exception e) {
      // The console still has it.
    }
  }

  private static void crash(Path cwd, int code) throws Exception {
    String stamp = new SimpleDateFormat("yyyy-MM-dd_HH.mm.ss").format(new Date());
    Path dir = cwd.resolve("crash-reports");
    Files.createDirectories(dir);
    Path report = dir.resolve("crash-" + stamp + "-client.txt");
    String text = "---- Minecraft Crash Report ----\n"
        + "// Don't be sad, have a hug! <3\n\n"
        + "Time: " + new Date() + "\n"
        + "Description: Unexpected error (the demo game was told to crash)\n\n"
        + "java.lang.IllegalStateException: demo crash\n"
        + "\tat net.minecraft.client.main.Main.main(Main.java)\n";
    Files.write(report, text.getBytes(StandardCharsets.UTF_8));
    log("[Render thread/ERROR]: Unreported exception thrown!", true);
    log("java.lang.IllegalStateException: demo crash", true);
    log("[Render thread/FATAL]: Preparing crash report with UUID 00000000-0000-4000-8000-000000000000", false);
    log("#@!@# Game crashed! Crash report saved to: #@!@# " + report, false);
    System.exit(code);
  }

  public static void main(String[] args) throws Exception {
    Path cwd = Paths.get(System.getProperty("user.dir"));
    Files.createDirectories(cwd.resolve("logs"));
    latestLog = cwd.resolve("logs").resolve("latest.log");
    Files.write(latestLog, new byte[0]);
    String record = "{\"args\":" + list(List.of(args))
        + ",\"jvm\":" + list(ManagementFactory.getRuntimeMXBean().getInputArguments())
        + ",\"classpath\":" + quote(System.getProperty("java.class.path"))
        + ",\"library_path\":" + quote(System.getProperty("java.library.path"))
        + ",\"cwd\":" + quote(cwd.toString()) + "}\n";
    Path tmp = cwd.resolve("fake-game-launch.json.tmp");
    Files.write(tmp, record.getBytes(StandardCharsets.UTF_8));
    Files.move(tmp, cwd.resolve("fake-game-launch.json"), StandardCopyOption.REPLACE_EXISTING,
        StandardCopyOption.ATOMIC_MOVE);

    System.out.println("[main/INFO]: (Session ID is token:" + value(args, "--accessToken") + ")");
    log("[main/INFO]: Setting user: " + value(args, "--username"), false);
    log("[main/WARN]: This is the molvarin demo game, not the real one", true);
    Path exit = cwd.resolve("fake-game-exit-code");
    if (Files.exists(exit)) {
      int code = Integer.parseInt(new String(Files.readAllBytes(exit), StandardCharsets.UTF_8).trim());
      if (code != 0) crash(cwd, code);
      log("[main/INFO]: Stopping!", false);
      System.exit(code);
    }
    int crashAfter = -1;
    String crashSetting = System.getenv("MOLVARIN_DEMO_GAME_CRASH_AFTER");
    if (crashSetting != null && !crashSetting.trim().isEmpty()) crashAfter = Integer.parseInt(crashSetting.trim());
    Runtime.getRuntime().addShutdownHook(new Thread(() -> log("[main/INFO]: Stopping!", false)));
    int tick = 0;
    while (true) {
      if (tick == crashAfter) crash(cwd, 1);
      Thread.sleep(1000);
      if (++tick % 30 == 0) log("[Server thread/INFO]: Still playing (" + tick + " s)", false);
    }
  }
}
