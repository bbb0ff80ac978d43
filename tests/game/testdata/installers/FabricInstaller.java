// Stands in for the Fabric installer: `client -dir D -mcversion G -loader L -noprofile`
// writes versions/fabric-loader-L-G/fabric-loader-L-G.json the way the real one does.
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;

public class FabricInstaller {
  public static void main(String[] args) throws Exception {
    String dir = null, game = null, loader = null;
    boolean client = false, noProfile = false;
    for (int i = 0; i < args.length; i++) {
      switch (args[i]) {
        case "client": client = true; break;
        case "-dir": dir = args[++i]; break;
        case "-mcversion": game = args[++i]; break;
        case "-loader": loader = args[++i]; break;
        case "-noprofile": noProfile = true; break;
        default:
          System.err.println("Unknown option: " + args[i]);
          System.exit(2);
      }
    }
    if (!client || dir == null || game == null || loader == null) {
      System.err.println("usage: client -dir <dir> -mcversion <version> -loader <version> [-noprofile]");
      System.exit(2);
    }
    if (loader.isBlank()) {
      System.err.println("Could not find loader version");
      System.exit(1);
    }
    String id = "fabric-loader-" + loader + "-" + game;
    Path versionDir = Paths.get(dir, "versions", id);
    Files.createDirectories(versionDir);
    String profile = "{\"id\":\"" + id + "\",\"inheritsFrom\":\"" + game + "\",\"type\":\"release\","
        + "\"mainClass\":\"net.fabricmc.loader.impl.launch.knot.KnotClient\",\"arguments\":{\"game\":[],\"jvm\":[]},"
        + "\"libraries\":[]}";
    Files.write(versionDir.resolve(id + ".json"), profile.getBytes(StandardCharsets.UTF_8));
    Files.write(versionDir.resolve(id + ".jar"), new byte[0]);
    // What this run was asked, for the tests.
    Files.write(Paths.get(dir, "fabric-installer-args.txt"),
        String.join("\n", args).getBytes(StandardCharsets.UTF_8));
    System.out.println("Installing " + loader + " for " + game + (noProfile ? " (no profile)" : ""));
    System.out.println("Done");
  }
}
