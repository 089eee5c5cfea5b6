import Kalvex.ModelClient;
import java.util.ArrayList;
import java.util.List;

/** Clients of the dataset proxy with fixed answers, for tests. */
public class TestClients {
    /** Answers every name with the same columns (or null) and records the questions. */
    public static class Fixed implements ModelClient {
        final double[][] answer;
        public final List<String> asked = new ArrayList<>();

        public Fixed(double[][] answer) { this.answer = answer; }

        @Override
        public double[][] getDataset(String name, boolean twoD) {
            asked.add(name + (twoD ? "/2" : "/1"));
            return answer;
        }

        public int count() { return asked.size(); }

        public String last() { return asked.isEmpty() ? null : asked.get(asked.size() - 1); }
    }

    /** Throws on every question. */
    public static class Throwing implements ModelClient {
        @Override
        public double[][] getDataset(String name, boolean twoD) {
            throw new IllegalStateException("no datasets today: " + name);
        }
    }

    /** Not a ModelClient, though it has the method. */
    public static class Impostor {
        public double[][] getDataset(String name, boolean twoD) { return null; }
    }
}
