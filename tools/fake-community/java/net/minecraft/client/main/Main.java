// A stand-in for the game client: prints log lines, writes how it was
// started to fake-game-launch.json in its working folder, then runs until
// it is stopped (or exits at once with the code in fake-game-exit-code).
package net.minecraft.client.main;

import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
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

  public static void main(String[] args) throws Exception {
    Path cwd = Paths.get(System.getProperty("user.dir"));
    String record = "{\"args\":" + list(List.of(args))
        + ",\"jvm\":" + list(ManagementFactory.getRuntimeMXBean().getInputArguments())
        + ",\"classpath\":" + quote(System.getProperty("java.class.path"))
        + ",\"library_path\":" + quote(System.getProperty("java.library.path"))
        + ",\"cwd\":" + quote(cwd.toString()) + "}\n";
    Path tmp = cwd.resolve("fake-game-launch.json.tmp");
    Files.write(tmp, record.getBytes(StandardCharsets.UTF_8));
    Files.move(tmp, cwd.resolve("fake-game-launch.json"), StandardCopyOption.REPLACE_EXISTING,
        StandardCopyOption.ATOMIC_MOVE);

    System.out.println("[main/INFO]: Setting user: " + value(args, "--username"));
    System.out.println("[main/INFO]: (Session ID is token:" + value(args, "--accessToken") + ")");
    System.err.println("[main/WARN]: This is the molvarin demo game, not the real one");
    System.out.flush();
    Path exit = cwd.resolve("fake-game-exit-code");
    if (Files.exists(exit)) {
      System.out.println("[main/INFO]: Stopping!");
      System.exit(Integer.parseInt(new String(Files.readAllBytes(exit), StandardCharsets.UTF_8).trim()));
    }
    Runtime.getRuntime().addShutdownHook(new Thread(() -> System.out.println("[main/INFO]: Stopping!")));
    int tick = 0;
    while (true) {
      Thread.sleep(1000);
      if (++tick % 30 == 0) System.out.println("[Server thread/INFO]: Still playing (" + tick + " s)");
    }
  }
}
