// Stands in for the NeoForge installer: `--install-client D` needs
// D/launcher_profiles.json and writes versions/<id>/<id>.json from the jar's
// own version.json, as the real installer does.
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

public class NeoForgeInstaller {
  public static void main(String[] args) throws Exception {
    if (args.length != 2 || !args[0].equals("--install-client")) {
      System.err.println("usage: --install-client <dir>");
      System.exit(2);
    }
    Path dir = Paths.get(args[1]);
    if (!Files.exists(dir.resolve("launcher_profiles.json"))) {
      System.err.println("There is no minecraft launcher profile in " + dir + ", you need to run the launcher first!");
      System.exit(1);
    }
    String profile;
    try (InputStream in = NeoForgeInstaller.class.getResourceAsStream("/version.json")) {
      profile = new String(in.readAllBytes(), StandardCharsets.UTF_8);
    }
    Matcher m = Pattern.compile("\"id\"\\s*:\\s*\"([^\"]*)\"").matcher(profile);
    if (!m.find()) {
      System.err.println("version.json has no id");
      System.exit(1);
    }
    String id = m.group(1);
    Path versionDir = dir.resolve("versions").resolve(id);
    Files.createDirectories(versionDir);
    Files.write(versionDir.resolve(id + ".json"), profile.getBytes(StandardCharsets.UTF_8));
    Files.write(dir.resolve("neoforge-installer-cwd.txt"),
        Paths.get("").toAbsolutePath().toString().getBytes(StandardCharsets.UTF_8));
    System.out.println("Successfully installed client into launcher.");
  }
}
